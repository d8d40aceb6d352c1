/*
 * Answers and asks one-line requests over a named local socket, with both ends required to run as
 * the same user. On the server side each accepted connection is checked by peerIsSameUser, given a
 * time limit, read up to a line end and handed to the answer function, whose reply closes the
 * exchange. The asking side is blocking: it connects, checks the peer, writes, and waits for one
 * line, all against a single deadline.
 */
#include "client/core/LocalChannel.h"
#include "client/core/NamedObjects.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

namespace quenwick::platform {

// Members are destroyed in reverse order, so the server and its child sockets go before the answer
// function their handlers call.
struct LocalLineServer::Impl {
    Impl(LineRules r, AnswerFunction a) : rules(r), answer(std::move(a)) {}
    LineRules rules;
    AnswerFunction answer;
    QLocalServer server;
};

LocalLineServer::LocalLineServer(LineRules rules, AnswerFunction answer, QObject* parent)
    : QObject(parent), d(new Impl(rules, std::move(answer))) {}

LocalLineServer::~LocalLineServer() = default;

bool LocalLineServer::isListening() const {
    return d->server.isListening();
}

bool LocalLineServer::listen(const QString& name) {
    QLocalServer::removeServer(name);
    // Access options apply when the pipe is created, so they have to be set before listen().
    d->server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!d->server.listen(name))
        return false;
    connect(&d->server, &QLocalServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied.
        while (QLocalSocket* peer = d->server.nextPendingConnection()) {
            // Connected before the user check, so that a peer aborted there is deleted too.
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            if (!peerIsSameUser(peer->socketDescriptor())) {
                peer->abort();
                continue;
            }
            // The time runs from acceptance and is not renewed by incoming bytes. With the peer as
            // context, the timer dies with it.
            QTimer::singleShot(d->rules.timeoutMs, peer, [peer] { peer->abort(); });
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (!peer->canReadLine()) {
                    if (peer->bytesAvailable() > d->rules.longestLine)
                        peer->abort();
                    return;
                }
                // The extra byte is for the line feed. With longestLine 10, ten characters and the
                // line feed fit; eleven characters come back without it and get no answer.
                const QByteArray request = peer->readLine(d->rules.longestLine + 1);
                const QByteArray reply = request.endsWith('\n') ? d->answer(request) : QByteArray();
                if (reply.isEmpty()) {
                    peer->abort();
                    return;
                }
                peer->write(reply);
                peer->disconnectFromServer(); // after the answer is written
                emit answered(request);
            });
        }
    });
    return true;
}

std::optional<QByteArray> askLocalServer(const QString& name, const QByteArray& request, LineRules rules,
                                         QDeadlineTimer deadline) {
    QLocalSocket socket;
    socket.connectToServer(name);
    // The user check precedes the write, so another user's server does not receive the request.
    if (!socket.waitForConnected(int(deadline.remainingTime())) || !peerIsSameUser(socket.socketDescriptor()))
        return std::nullopt;
    socket.write(request);
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
            return std::nullopt;
    while (!socket.canReadLine()) {
        if (socket.bytesAvailable() > rules.longestLine ||
            !socket.waitForReadyRead(int(deadline.remainingTime())))
            return std::nullopt;
    }
    const QByteArray answer = socket.readLine(rules.longestLine + 1);
    if (!answer.endsWith('\n'))
        return std::nullopt;
    return answer;
}

} // namespace quenwick::platform
