#pragma once

// A desktop notification service of the test's own on the private session bus: it records every
// call and sends actions when told.
#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace quenwick::test {

class NotificationRecorder : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        uint replaces = 0;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expires = -1;
    };

    // On a connection of its own, so that the program's calls really cross the bus.
    NotificationRecorder() : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, busName())) {}
    ~NotificationRecorder() override {
        stop();
        QDBusConnection::disconnectFromBus(busName());
    }

    bool start() {
        return bus_.registerObject(path(), this,
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
               bus_.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    void stop() {
        bus_.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        bus_.unregisterObject(path());
    }
    void invoke(uint id, const QString& action) { emit ActionInvoked(id, action); }
    // The user dismissed it (reason 2), as a service says.
    void dismiss(uint id) { emit NotificationClosed(id, 2); }

    QList<Call> calls;
    QList<uint> closed; // CloseNotification calls
    QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body")};
    int capabilityQuestions = 0;

public slots:
    QStringList GetCapabilities() {
        ++capabilityQuestions;
        return capabilities;
    }
    uint Notify(const QString&, uint replaces, const QString&, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int expires) {
        calls << Call{replaces, summary, body, actions, hints, expires};
        return replaces != 0 ? replaces : ++lastId_;
    }
    void CloseNotification(uint id) {
        closed << id;
        emit NotificationClosed(id, 3);
    }

signals:
    void ActionInvoked(uint id, const QString& action);
    void NotificationClosed(uint id, uint reason);

private:
    static QString busName() { return QStringLiteral("notification-recorder"); }
    static QString path() { return QStringLiteral("/org/freedesktop/Notifications"); }
    QDBusConnection bus_;
    uint lastId_ = 40;
};

} // namespace quenwick::test
