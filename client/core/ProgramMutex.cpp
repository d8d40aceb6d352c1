#include "ProgramMutex.h"

#include "NamedObjects.h"

#include <QLocalServer>
#include <QLocalSocket>

namespace quenwick {

namespace {
constexpr char showRequest[] = "show\n";
constexpr char showAnswer[] = "ok\n";
} // namespace

struct ProgramMutexes::Impl {
    explicit Impl(const QString& name) : objects(name) {}
    platform::NamedObjects objects;
    QLocalServer server;
};

ProgramMutexes::ProgramMutexes(const QString& name, QObject* parent) : QObject(parent), d(new Impl(name)) {
    const QString serverName = platform::sessionServerName(name);
    // A server left by a program that died answers nobody; a live one would have taken the
    // hand-over before we got here.
    if (!d->server.listen(serverName)) {
        QLocalSocket probe;
        probe.connectToServer(serverName);
        if (!probe.waitForConnected(200)) {
            QLocalServer::removeServer(serverName);
            d->server.listen(serverName);
        }
    }
    connect(&d->server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = d->server.nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (peer->readAll().startsWith(showRequest))
                    emit showRequested();
                peer->write(showAnswer);
                peer->flush();
            });
        }
    });
}

ProgramMutexes::~ProgramMutexes() = default;

bool ProgramMutexes::holdsSessionObject() const {
    return d->server.isListening() && d->objects.holdsSession();
}

bool ProgramMutexes::holdsGlobalObject() const {
    return d->objects.holdsGlobal();
}

bool ProgramMutexes::handOver(const QString& name, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(platform::sessionServerName(name));
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(showRequest);
    return socket.waitForBytesWritten(timeoutMs) && socket.waitForReadyRead(timeoutMs) &&
           socket.readAll().startsWith(showAnswer);
}

} // namespace quenwick
