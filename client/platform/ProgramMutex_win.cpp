#include "../ProgramMutex.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <windows.h>

namespace quenwick {

namespace {
constexpr char showRequest[] = "show\n";

HANDLE createOpenMutex(const QString& name) {
    // A present but null access list: every user may open the object.
    SECURITY_DESCRIPTOR sd;
    InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&sd, TRUE, nullptr, FALSE);
    SECURITY_ATTRIBUTES sa{sizeof(sa), &sd, FALSE};
    return CreateMutexW(&sa, FALSE, reinterpret_cast<LPCWSTR>(name.utf16()));
}
} // namespace

struct ProgramMutexes::Impl {
    QLocalServer server;
    HANDLE session = nullptr;
    HANDLE global = nullptr;
};

ProgramMutexes::ProgramMutexes(const QString& name, QObject* parent) : QObject(parent), d(new Impl) {
    d->session = createOpenMutex(name);
    d->global = createOpenMutex(QStringLiteral("Global\\") + name);
    d->server.listen(name);
    connect(&d->server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = d->server.nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                // Slots connected directly to showRequested run before the reply is written, so
                // their time counts against the caller's wait.
                if (peer->readAll().startsWith(showRequest))
                    emit showRequested();
                peer->write("ok\n");
                peer->flush();
            });
        }
    });
}

// The mutex handles go away with the process.
ProgramMutexes::~ProgramMutexes() = default;

bool ProgramMutexes::holdsSessionObject() const {
    return d->session != nullptr;
}

bool ProgramMutexes::holdsGlobalObject() const {
    return d->global != nullptr;
}

// Blocks without an event loop. Each of the three waits gets the full timeout: with 500 ms a call
// can take up to 1.5 s.
bool ProgramMutexes::handOver(const QString& name, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(showRequest);
    return socket.waitForBytesWritten(timeoutMs) && socket.waitForReadyRead(timeoutMs) &&
           socket.readAll().startsWith("ok");
}

} // namespace quenwick
