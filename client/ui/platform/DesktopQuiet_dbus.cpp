#include "client/ui/DesktopQuiet.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <functional>
#include <optional>

namespace quenwick::platform {

namespace {

const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// A value as the bus hands it: variants may come wrapped in variants (the settings portal's Read).
std::optional<bool> boolOf(QVariant value) {
    for (int depth = 0; depth < 4 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    if (value.metaType() != QMetaType::fromType<bool>())
        return std::nullopt;
    return value.toBool();
}

// A source read by one method call of a service on the session bus and followed by one of its
// signals. Whatever the service answers that is not a plain yes counts as not quiet; so does a
// service that is not there.
class BusQuietSource : public QuietSource {
    Q_OBJECT
public:
    struct Reading {
        QString name;    // for the log
        QString service; // well-known name
        QString path;
        QString interface;       // of the method
        QString method;          // answers one variant holding a boolean
        QVariantList arguments;  // of the method
        QString signalInterface; // followed: any such signal reads again
        QString signalName;
        bool quietWhen = true; // the boolean that means quiet
    };

    explicit BusQuietSource(Reading reading)
        : reading_(std::move(reading)), bus_(QDBusConnection::sessionBus()) {
        if (!bus_.isConnected())
            return;
        bus_.connect(reading_.service, reading_.path, reading_.signalInterface, reading_.signalName, this,
                     SLOT(onSignal()));
        // A desktop service that starts, ends or restarts is read again.
        auto* watcher =
            new QDBusServiceWatcher(reading_.service, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] { refresh(); });
    }

    QString name() const override { return reading_.name; }

    void refresh() override {
        if (!bus_.isConnected() || pending_)
            return;
        QDBusMessage call = QDBusMessage::createMethodCall(reading_.service, reading_.path,
                                                           reading_.interface, reading_.method);
        call.setArguments(reading_.arguments);
        // Asked without starting a service that is not running: its absence is the answer.
        call.setAutoStartService(false);
        pending_ = true;
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, readTimeoutMs), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
            watcher->deleteLater();
            pending_ = false;
            const QDBusPendingReply<QDBusVariant> reply = *watcher;
            const std::optional<bool> value =
                reply.isError() ? std::nullopt : boolOf(QVariant::fromValue(reply.value()));
            setQuiet(value && *value == reading_.quietWhen);
            if (std::exchange(again_, false))
                refresh();
        });
    }

private:
    static constexpr int readTimeoutMs = 2000;

private slots:
    void onSignal() {
        if (pending_)
            again_ = true; // the reading under way may predate the change
        else
            refresh();
    }

private:
    Reading reading_;
    QDBusConnection bus_;
    bool pending_ = false;
    bool again_ = false;
};

QVariantList propertyOf(const QString& interface, const QString& property) {
    return {interface, property};
}

} // namespace

std::vector<std::unique_ptr<QuietSource>> desktopQuietSources() {
    const QString notifications = QStringLiteral("org.freedesktop.Notifications");
    const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");
    const QString dunst = QStringLiteral("org.dunstproject.cmd0");
    const QString portal = QStringLiteral("org.freedesktop.portal.Desktop");
    const QString portalSettings = QStringLiteral("org.freedesktop.portal.Settings");
    const QString xfconf = QStringLiteral("org.xfce.Xfconf");

    std::vector<std::unique_ptr<QuietSource>> sources;
    // The notification service's own flag (GNOME Shell, KDE Plasma and others).
    sources.push_back(std::make_unique<BusQuietSource>(BusQuietSource::Reading{
        QStringLiteral("notification service"), notifications, notificationsPath, propertiesInterface,
        QStringLiteral("Get"), propertyOf(notifications, QStringLiteral("Inhibited")), propertiesInterface,
        QStringLiteral("PropertiesChanged"), true}));
    // dunst: paused.
    sources.push_back(std::make_unique<BusQuietSource>(BusQuietSource::Reading{
        QStringLiteral("dunst"), notifications, notificationsPath, propertiesInterface, QStringLiteral("Get"),
        propertyOf(dunst, QStringLiteral("paused")), propertiesInterface, QStringLiteral("PropertiesChanged"),
        true}));
    // GNOME: banners switched off, read through the settings portal.
    sources.push_back(std::make_unique<BusQuietSource>(BusQuietSource::Reading{
        QStringLiteral("GNOME banners"),
        portal,
        QStringLiteral("/org/freedesktop/portal/desktop"),
        portalSettings,
        QStringLiteral("Read"),
        {QStringLiteral("org.gnome.desktop.notifications"), QStringLiteral("show-banners")},
        portalSettings,
        QStringLiteral("SettingChanged"),
        false}));
    // xfce4-notifyd: its do-not-disturb property in xfconf.
    sources.push_back(std::make_unique<BusQuietSource>(
        BusQuietSource::Reading{QStringLiteral("xfce4-notifyd"),
                                xfconf,
                                QStringLiteral("/org/xfce/Xfconf"),
                                xfconf,
                                QStringLiteral("GetProperty"),
                                {QStringLiteral("xfce4-notifyd"), QStringLiteral("/do-not-disturb")},
                                xfconf,
                                QStringLiteral("PropertyChanged"),
                                true}));
    return sources;
}

} // namespace quenwick::platform

#include "DesktopQuiet_dbus.moc"
