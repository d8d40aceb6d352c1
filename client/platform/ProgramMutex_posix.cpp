#include "../ProgramMutex.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenwick {

namespace {

constexpr char showRequest[] = "show\n";

// The session object lives in the user's runtime folder, so other users' programs do not see it.
QString sessionPath(const QString& name) {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir + u'/' + name;
}

// The system-wide object: a lock file that every user may open, held with a shared lock.
QString globalPath(const QString& name) {
    return QDir::tempPath() + QStringLiteral("/Global\\") + name;
}

} // namespace

struct ProgramMutexes::Impl {
    QLocalServer server;
    int globalFd = -1;
    QByteArray globalPath;
};

ProgramMutexes::ProgramMutexes(const QString& name, QObject* parent) : QObject(parent), d(new Impl) {
    const QString path = sessionPath(name);
    // A socket file left by a program that died answers nobody; a live one would have taken the
    // hand-over before we got here.
    if (!d->server.listen(path)) {
        QLocalSocket probe;
        probe.connectToServer(path);
        if (!probe.waitForConnected(200)) {
            QLocalServer::removeServer(path);
            d->server.listen(path);
        }
    }
    connect(&d->server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = d->server.nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (peer->readAll().startsWith(showRequest))
                    emit showRequested();
                peer->write("ok\n");
                peer->flush();
            });
        }
    });

    d->globalPath = QFile::encodeName(globalPath(name));
    const mode_t old = umask(0);
    d->globalFd = ::open(d->globalPath.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    umask(old);
    if (d->globalFd >= 0 && ::flock(d->globalFd, LOCK_SH | LOCK_NB) != 0) {
        ::close(d->globalFd);
        d->globalFd = -1;
    }
}

ProgramMutexes::~ProgramMutexes() {
    if (d->globalFd < 0)
        return;
    // The last holder removes the name, so it goes away with the program as a mutex would.
    if (::flock(d->globalFd, LOCK_EX | LOCK_NB) == 0)
        ::unlink(d->globalPath.constData());
    ::close(d->globalFd);
}

bool ProgramMutexes::holdsSessionObject() const {
    return d->server.isListening();
}

bool ProgramMutexes::holdsGlobalObject() const {
    return d->globalFd >= 0;
}

bool ProgramMutexes::handOver(const QString& name, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(sessionPath(name));
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(showRequest);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    return socket.waitForReadyRead(timeoutMs) && socket.readAll().startsWith("ok");
}

} // namespace quenwick
