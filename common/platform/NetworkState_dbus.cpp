#include "common/NetworkState.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariant>

namespace quenwick::platform {

namespace {
const QString service = QStringLiteral("org.freedesktop.NetworkManager");
const QString path = QStringLiteral("/org/freedesktop/NetworkManager");
// NetworkManager's states that mean "no connection at all" (NMState: disconnected, disconnecting).
constexpr unsigned disconnected = 20;
constexpr unsigned disconnecting = 30;
// A manager that does not answer within this is taken as absent; the question is asked rarely
// (at start-up and before each poll) and answered in about a millisecond.
constexpr int answerTimeoutMs = 500;
} // namespace

// Asked straight over the system bus: Qt's network information would load every backend plugin
// it has, and with them GLib's GIO, for the one answer NetworkManager gives.
bool networkSaysDisconnected() {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << service << QStringLiteral("State");
    const QDBusMessage reply = bus.call(get, QDBus::Block, answerTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    const QVariant value = qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant();
    if (value.typeId() != QMetaType::UInt)
        return false;
    const unsigned state = value.toUInt();
    return state == disconnected || state == disconnecting;
}

} // namespace quenwick::platform
