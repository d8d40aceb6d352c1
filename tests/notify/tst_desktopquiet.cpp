// The desktop's own Do Not Disturb, read from each of its sources as a small service of the test's
// own on a private session bus (the test runs under dbus-run-session): quiet exactly when one
// says so, followed when it changes, and not quiet when nothing is there.
#include "client/ui/DesktopQuiet.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QTest>

using namespace quenwick;

namespace {
// The first two sources share this name and the path below. Each registers a different object
// there, and only the D-Bus interface in its class info tells InhibitingService from DunstService.
const QString notifications = QStringLiteral("org.freedesktop.Notifications");
const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");

// The notification service's Inhibited property, with its change signal.
class InhibitingService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
    Q_PROPERTY(bool Inhibited READ inhibited)
public:
    // Writing this sends nothing. Whoever changes it after registration also has to send
    // PropertiesChanged, as the set lambda in eachSource does.
    bool on = false;
    bool inhibited() const { return on; }
};

// dunst's paused property on its own interface.
class DunstService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.dunstproject.cmd0")
    Q_PROPERTY(bool paused READ paused)
public:
    bool on = false;
    bool paused() const { return on; }
};

// The settings portal: Read answers a variant within a variant, as the portal does.
class PortalService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    bool banners = true;
public slots:
    QDBusVariant Read(const QString& ns, const QString& key) {
        // Any other namespace or key gets an error reply, so a reader that asks for the wrong
        // setting gets no value instead of a plausible one.
        if (ns != u"org.gnome.desktop.notifications" || key != u"show-banners") {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                           QStringLiteral("no such key"));
            // Once an error reply has been sent, Qt D-Bus ignores the slot's return value, so this
            // only satisfies the signature.
            return {};
        }
        // The inner value goes through QVariant::fromValue because
        // QDBusVariant(QDBusVariant(banners)) would merely copy, leaving one level of variant
        // instead of two.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(banners)));
    }
signals:
    void SettingChanged(const QString& ns, const QString& key, const QDBusVariant& value);
};

// xfconf, holding xfce4-notifyd's settings.
class XfconfService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.xfce.Xfconf")
public:
    std::optional<bool> dnd; // none: the property is not set
public slots:
    QDBusVariant GetProperty(const QString& channel, const QString& property) {
        if (channel != u"xfce4-notifyd" || property != u"/do-not-disturb" || !dnd) {
            sendErrorReply(QStringLiteral("org.xfce.Xfconf.Error.PropertyNotFound"),
                           QStringLiteral("no property"));
            return {};
        }
        // One level of variant here, unlike the portal's Read.
        return QDBusVariant(*dnd);
    }
signals:
    void PropertyChanged(const QString& channel, const QString& property, const QDBusVariant& value);
};

} // namespace

class DesktopQuietTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void eachSource_data();
    void eachSource();
    void nothingThere();

private:
    // A named connection has its own unique name on the bus, so these services are a separate peer
    // from whatever uses sessionBus(). It opens with the test object, before initTestCase checks
    // it.
    QDBusConnection services_ =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("services"));
};

void DesktopQuietTest::initTestCase() {
    // A failure in initTestCase keeps QtTest from running the other test functions, so a missing
    // bus is reported once, with its reason.
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run under dbus-run-session");
    QVERIFY(services_.isConnected());
}

// The source text does two jobs: it selects the service in eachSource, and it is the exact string
// quietSources() must return. Renaming a source therefore means changing it here and in the
// branches there.
void DesktopQuietTest::eachSource_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("quietAtStart");
    QTest::newRow("notification service") << "notification service" << false;
    QTest::newRow("notification service, quiet already") << "notification service" << true;
    QTest::newRow("dunst") << "dunst" << false;
    QTest::newRow("dunst, paused already") << "dunst" << true;
    QTest::newRow("GNOME banners") << "GNOME banners" << false;
    QTest::newRow("GNOME banners, off already") << "GNOME banners" << true;
    QTest::newRow("xfce4-notifyd") << "xfce4-notifyd" << false;
    QTest::newRow("xfce4-notifyd, on already") << "xfce4-notifyd" << true;
}

// One run for each row: choose the service, give it its starting state, put it on the bus, then
// create DesktopQuiet and take it through the start state, two changes and the loss of the
// service.
void DesktopQuietTest::eachSource() {
    QFETCH(QString, source);
    QFETCH(bool, quietAtStart);

    InhibitingService inhibiting;
    DunstService dunst;
    PortalService portal;
    XfconfService xfconf;
    QString service, path, changeInterface;
    QObject* object = nullptr;
    // Sets the source's state and sends the change signal it sends.
    std::function<void(bool)> set;
    // Qt does not send PropertiesChanged by itself for an exported object's properties, so the
    // signal is built by hand. The portal and xfconf need no such help: they emit signals of their
    // own.
    const auto propertiesChanged = [this](const QString& interface, const QString& property, bool value) {
        QDBusMessage m =
            QDBusMessage::createSignal(notificationsPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                       QStringLiteral("PropertiesChanged"));
        // The arguments are the interface, the changed properties with their values, and the names
        // of properties invalidated without a value, here none.
        m << interface << QVariantMap{{property, value}} << QStringList{};
        services_.send(m);
    };
    if (source == u"notification service") {
        service = notifications;
        path = notificationsPath;
        object = &inhibiting;
        set = [&](bool on) {
            inhibiting.on = on;
            propertiesChanged(notifications, QStringLiteral("Inhibited"), on);
        };
    } else if (source == u"dunst") {
        service = notifications;
        path = notificationsPath;
        object = &dunst;
        set = [&](bool on) {
            dunst.on = on;
            propertiesChanged(QStringLiteral("org.dunstproject.cmd0"), QStringLiteral("paused"), on);
        };
    } else if (source == u"GNOME banners") {
        service = QStringLiteral("org.freedesktop.portal.Desktop");
        path = QStringLiteral("/org/freedesktop/portal/desktop");
        object = &portal;
        set = [&](bool on) {
            // This setting is the reverse of quiet: set(true) stores banners as false, and the
            // signal carries false too.
            portal.banners = !on;
            emit portal.SettingChanged(QStringLiteral("org.gnome.desktop.notifications"),
                                       QStringLiteral("show-banners"), QDBusVariant(!on));
        };
    } else {
        service = QStringLiteral("org.xfce.Xfconf");
        path = QStringLiteral("/org/xfce/Xfconf");
        object = &xfconf;
        set = [&](bool on) {
            xfconf.dnd = on;
            emit xfconf.PropertyChanged(QStringLiteral("xfce4-notifyd"), QStringLiteral("/do-not-disturb"),
                                        QDBusVariant(on));
        };
    }
    // The state is written directly, not through set(), so no change signal goes out and the
    // starting value has to be found by reading it.
    if (source == u"GNOME banners")
        portal.banners = !quietAtStart;
    else if (source == u"xfce4-notifyd")
        xfconf.dnd = quietAtStart;
    else
        (source == u"dunst" ? dunst.on : inhibiting.on) = quietAtStart;
    // The object is registered before the name, so a peer that reacts to the name finds the object
    // already there. Exporting signals is what puts the portal's and xfconf's emits on the bus.
    QVERIFY(services_.registerObject(path, object,
                                     QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                         QDBusConnection::ExportAllProperties));
    QVERIFY(services_.registerService(service));
    // A failed check returns from the function early, and this still frees the name and path for
    // the next row. Being declared after the service objects, it runs before they are destroyed.
    const auto cleanup = qScopeGuard([&] {
        services_.unregisterService(service);
        services_.unregisterObject(path);
    });

    platform::DesktopQuiet quiet;
    const QStringList saying{source};
    // Read at once, without waiting.
    QTRY_COMPARE(quiet.quietSources(), quietAtStart ? saying : QStringList{});
    QCOMPARE(quiet.isQuiet(), quietAtStart);

    // Followed both ways by the source's own signal.
    QSignalSpy changed(&quiet, &platform::DesktopQuiet::changed);
    set(!quietAtStart);
    QTRY_COMPARE(quiet.quietSources(), !quietAtStart ? saying : QStringList{});
    set(quietAtStart);
    QTRY_COMPARE(quiet.quietSources(), quietAtStart ? saying : QStringList{});
    // The spy was created after the start state had been seen, so it counts the two changes alone.
    // Each was waited for before the next step, which keeps them from merging.
    QCOMPARE(changed.size(), 2);

    // The service goes: not quiet any more.
    services_.unregisterService(service);
    // In the rows that began quiet, the source is saying so again by now, so the list can only
    // empty because the name left the bus.
    QTRY_COMPARE(quiet.quietSources(), QStringList{});
    QVERIFY(!quiet.isQuiet());
}

void DesktopQuietTest::nothingThere() {
    platform::DesktopQuiet quiet;
    // Not being quiet is the expected answer from the first moment, so polling would pass at once.
    // A fixed wait leaves time for a wrong answer to turn up.
    QTest::qWait(200);
    QVERIFY(!quiet.isQuiet());
    QTest::qWait(200);
    QCOMPARE(quiet.quietSources(), QStringList{});
}

// No widgets are used, so a QCoreApplication is enough and no display is needed.
QTEST_GUILESS_MAIN(DesktopQuietTest)
#include "tst_desktopquiet.moc"
