#include "ProgramMutex.h"

#include "NamedObjects.h"
#include "Texts.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

namespace quenwick {

namespace {

constexpr char showRequest[] = "show\n";
constexpr char showAnswer[] = "ok\n";
constexpr qsizetype longestMessage = 64;
// A peer that has not sent a whole request by then is dropped.
constexpr int requestTimeoutMs = 5000;

// One whole line, or nothing: a message cut short is never taken for a complete one.
std::optional<QByteArray> readMessage(QLocalSocket& socket, const QDeadlineTimer& deadline) {
    while (!socket.canReadLine()) {
        if (socket.bytesAvailable() > longestMessage ||
            !socket.waitForReadyRead(int(deadline.remainingTime())))
            return std::nullopt;
    }
    return socket.readLine(longestMessage + 1);
}

} // namespace

struct ProgramMutexes::Impl {
    explicit Impl(const QString& name) : objects(name) {}
    platform::NamedObjects objects;
    QLocalServer server; // closed before the lock is let go
};

ProgramMutexes::ProgramMutexes(const QString& name, QObject* parent) : QObject(parent), d(new Impl(name)) {
    if (!d->objects.holdsSession())
        return;
    // Holding the lock, any server of this name is one that a dead holder left behind.
    const QString serverName = platform::sessionServerName(name);
    QLocalServer::removeServer(serverName);
    d->server.setSocketOptions(QLocalServer::UserAccessOption);
    d->server.listen(serverName);
    connect(&d->server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = d->server.nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            if (!platform::peerIsSameUser(peer->socketDescriptor())) {
                peer->abort();
                continue;
            }
            QTimer::singleShot(requestTimeoutMs, peer, [peer] { peer->abort(); });
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (!peer->canReadLine()) {
                    if (peer->bytesAvailable() > longestMessage)
                        peer->abort();
                    return;
                }
                if (peer->readLine(longestMessage + 1) != showRequest) {
                    peer->abort();
                    return;
                }
                peer->write(showAnswer);
                peer->disconnectFromServer(); // after the answer is written
                emit showRequested();
            });
        }
    });
}

ProgramMutexes::~ProgramMutexes() = default;

bool ProgramMutexes::holdsSessionObject() const {
    return d->objects.holdsSession() && d->server.isListening();
}

bool ProgramMutexes::holdsGlobalObject() const {
    return d->objects.holdsGlobal();
}

bool ProgramMutexes::handOver(const QString& name, int timeoutMs) {
    const QString serverName = platform::sessionServerName(name);
    if (serverName.isEmpty())
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(serverName);
    if (!socket.waitForConnected(int(deadline.remainingTime())) ||
        !platform::peerIsSameUser(socket.socketDescriptor()))
        return false;
    socket.write(showRequest);
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
            return false;
    return readMessage(socket, deadline) == QByteArray(showAnswer);
}

std::unique_ptr<ProgramMutexes> ProgramMutexes::claim(const QString& name, int timeoutMs, Claim* how) {
    Claim ignored;
    Claim& outcome = how ? *how : ignored;
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        auto mutexes = std::make_unique<ProgramMutexes>(name);
        if (!mutexes->d->objects.sessionHeldElsewhere()) {
            outcome = mutexes->d->objects.holdsSession() ? Claim::Holder : Claim::Unguarded;
            if (outcome == Claim::Unguarded)
                qWarning("Tolvane: no private folder for the instance lock of %s; running unguarded",
                         qPrintable(name));
            return mutexes;
        }
        mutexes.reset();
        // The holder may have the lock but no server yet, or may just have ended: ask again
        // until it answers, or take the lock it let go.
        if (handOver(name, int(std::min<qint64>(deadline.remainingTime(), 1000)))) {
            outcome = Claim::HandedOver;
            return nullptr;
        }
        if (deadline.hasExpired()) {
            outcome = Claim::NotAnswering;
            qWarning(
                "Tolvane: the running copy holds the instance lock of %s but did not answer within %d ms",
                qPrintable(name), timeoutMs);
            return nullptr;
        }
        QThread::msleep(20);
    }
}

QString ProgramMutexes::claimMessage(Claim how) {
    switch (how) {
    case Claim::NotAnswering:
        return QString::fromUtf8(texts::instanceNotAnswering);
    case Claim::Unguarded:
        return QString::fromUtf8(texts::instanceUnguarded);
    case Claim::Holder:
    case Claim::HandedOver:
        break;
    }
    return {};
}

} // namespace quenwick
