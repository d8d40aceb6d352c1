// The tray icon as a status-notifier item with its menu, against a status-notifier watcher of the
// test's own on a private session bus (the test runs under dbus-run-session). What a real panel
// makes of it is tests/desktop's.
#include "client/ui/TrayIcon.h"

#include <QActionGroup>
#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

using namespace quenwick;

namespace {

const QString watcherName = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString menuInterface = QStringLiteral("com.canonical.dbusmenu");

// A connection of the test's own, so that every call really crosses the bus.
QDBusConnection client() {
    // Opened on first use and kept until the program ends. The returned copies all refer to this
    // same connection, so ask and Heard share it.
    static QDBusConnection bus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("client"));
    return bus;
}

// Asked without blocking: the program answers on the same thread.
QDBusMessage ask(const QString& service, const QString& path, const QString& interface, const QString& method,
                 const QVariantList& args = {}) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setArguments(args);
    QDBusPendingCall pending = client().asyncCall(call);
    // The wait runs the event loop, which lets the tray answer. After five seconds the result is
    // an empty message without arguments, which busProperty turns into an invalid QVariant and
    // layout() into an empty node.
    if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 5000))
        return {};
    return pending.reply();
}

QVariant busProperty(const QString& service, const QString& path, const QString& interface,
                     const QString& name) {
    const QDBusMessage reply = ask(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("Get"), {interface, name});
    // Get wraps the value in one variant, which is removed here. Structures and arrays still come
    // out as a QDBusArgument, which the caller has to read field by field.
    return reply.arguments().isEmpty() ? QVariant()
                                       : reply.arguments().first().value<QDBusVariant>().variant();
}

// One entry of the menu as sent over the bus: its id, its properties by name, and its submenu
// entries in order.
struct MenuNode {
    int id = 0;
    QVariantMap properties;
    QList<MenuNode> children;
};

// Reading moves a cursor through the argument, so the fields must be taken in exactly the order
// they were sent. Each child arrives as a variant holding another such structure. The recursion
// ends at an entry whose child array is empty.
MenuNode readNode(const QDBusArgument& arg) {
    MenuNode node;
    arg.beginStructure();
    arg >> node.id >> node.properties;
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        node.children << readNode(child.variant().value<QDBusArgument>());
    }
    arg.endArray();
    arg.endStructure();
    return node;
}

} // namespace

// The watcher: records the items that register, says whether a host shows them.
class Watcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
public:
    Watcher() : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("watcher"))) {}
    // Disconnecting drops the connection's name from Qt's list. Otherwise connectToBus in the next
    // test's Watcher would be handed this old connection again.
    ~Watcher() override {
        stop();
        QDBusConnection::disconnectFromBus(QStringLiteral("watcher"));
    }
    // The object comes before the name, so an item that reacts to the name can call it straight
    // away. If the object cannot be registered, the name is not claimed.
    bool start() {
        return bus_.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties) &&
               bus_.registerService(watcherName);
    }
    // Only the name and object go. The connection stays open and the registered list is kept, so
    // start() can follow and new registrations are added to the earlier ones.
    void stop() {
        bus_.unregisterService(watcherName);
        bus_.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    }
    bool hostRegistered() const { return true; }

    QStringList registered;

public slots:
    // Repeats are kept, because the number of entries shows how often an item has registered.
    void RegisterStatusNotifierItem(const QString& service) { registered << service; }

private:
    QDBusConnection bus_;
};

// Every signal of one interface at one path, as the bus delivered it.
class Heard : public QObject {
    Q_OBJECT
public:
    // Create it before the change under test, since a signal sent before the subscription is not
    // recorded. Taking the whole QDBusMessage lets one slot serve signals with different
    // arguments.
    Heard(const QString& service, const QString& path, const QString& interface, const QStringList& names) {
        for (const QString& name : names)
            client().connect(service, path, interface, name, this, SLOT(heard(QDBusMessage)));
    }
    QList<QDBusMessage> messages;
    // Matches stay in order of arrival, so first() is the earliest.
    QList<QDBusMessage> named(const QString& member) const {
        QList<QDBusMessage> found;
        for (const QDBusMessage& m : messages)
            if (m.member() == member)
                found << m;
        return found;
    }

public slots:
    void heard(const QDBusMessage& message) { messages << message; }
};

class TrayIconTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void registersAgainWithANewWatcher();
    void itemShowsStateAndPicture();
    void menuEntries_data();
    void menuEntries();
    void clickTriggersItsAction();
    void menuChangesAreTold();

private:
    // The item's bus name, once the watcher has it.
    QString service() const {
        // Empty until an item has registered. init() waits for that, so the tests can use it
        // directly.
        return watcher_->registered.isEmpty() ? QString() : watcher_->registered.last();
    }
    // The item is asked where its menu is, so the tests do not depend on a fixed path.
    QString menuPath() const {
        return busProperty(service(), QStringLiteral("/StatusNotifierItem"), itemInterface,
                           QStringLiteral("Menu"))
            .value<QDBusObjectPath>()
            .path();
    }
    // Asks for the tree from the root, id 0, to full depth (-1), with an empty name list for all
    // properties. A good reply has two arguments, the revision and the root node. With any other
    // count the result is a node without children.
    MenuNode layout() const {
        const QDBusMessage reply =
            ask(service(), menuPath(), menuInterface, QStringLiteral("GetLayout"), {0, -1, QStringList()});
        return reply.arguments().size() == 2 ? readNode(reply.arguments().at(1).value<QDBusArgument>())
                                             : MenuNode{};
    }

    std::unique_ptr<Watcher> watcher_;
    std::unique_ptr<QMenu> menu_;
    // Built on the raw pointer of menu_, so it must go first. Being declared last gives that order
    // on destruction, and cleanup() follows it too.
    std::unique_ptr<platform::TrayIcon> tray_;
};

void TrayIconTest::initTestCase() {
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run under dbus-run-session");
}

// The watcher is on the bus before the icon is shown, and init() ends only when the registration
// has arrived, because service() and all that builds on it read the name from there.
void TrayIconTest::init() {
    watcher_ = std::make_unique<Watcher>();
    QVERIFY(watcher_->start());
    menu_ = std::make_unique<QMenu>();
    tray_ = std::make_unique<platform::TrayIcon>(menu_.get());
    tray_->show();
    QTRY_COMPARE(watcher_->registered.size(), 1);
}

void TrayIconTest::cleanup() {
    tray_.reset();
    menu_.reset();
    watcher_.reset();
}

// A panel that restarts has a watcher that knows no item: the item registers with it again. A
// hidden icon's name leaves the bus, which is how the watcher forgets it.
void TrayIconTest::registersAgainWithANewWatcher() {
    const QString name = service();
    QVERIFY(name.startsWith(QStringLiteral("org.kde.StatusNotifierItem-")));
    watcher_->stop();
    // The restart waits until the bus itself says the name is gone, so the two watchers are
    // clearly apart. This blocking question is harmless on the tray's thread because the bus
    // daemon answers it, not the tray.
    QTRY_VERIFY(!client().interface()->isServiceRegistered(watcherName).value());
    QVERIFY(watcher_->start());
    // The list survives the restart: one entry is from init(), the other from the new start, and
    // both carry the same bus name.
    QTRY_COMPARE(watcher_->registered, QStringList({name, name}));

    tray_->hide();
    // The name was saved at the top, so the last check shows that the icon returns under the same
    // name and not just under some name.
    QTRY_VERIFY(!client().interface()->isServiceRegistered(name).value());
    tray_->show();
    QTRY_VERIFY(client().interface()->isServiceRegistered(name).value());
}

void TrayIconTest::itemShowsStateAndPicture() {
    const QString path = QStringLiteral("/StatusNotifierItem");
    Heard heard(service(), path, itemInterface, {QStringLiteral("NewStatus"), QStringLiteral("NewToolTip")});
    QCOMPARE(busProperty(service(), path, itemInterface, QStringLiteral("Status")).toString(),
             QStringLiteral("Active"));
    tray_->setAttention(true);
    QTRY_COMPARE(heard.named(QStringLiteral("NewStatus")).size(), 1);
    QCOMPARE(heard.named(QStringLiteral("NewStatus")).first().arguments().first().toString(),
             QStringLiteral("NeedsAttention"));
    QCOMPARE(busProperty(service(), path, itemInterface, QStringLiteral("Status")).toString(),
             QStringLiteral("NeedsAttention"));
    // The property is read without waiting for another NewStatus: it must already be right once
    // setAttention has returned.
    tray_->setAttention(false);
    QCOMPARE(busProperty(service(), path, itemInterface, QStringLiteral("Status")).toString(),
             QStringLiteral("Active"));

    // The hint is text in a field that may hold markup.
    tray_->setToolTip(QStringLiteral("Down: <b>Web</b> & Mail"));
    QTRY_COMPARE(heard.named(QStringLiteral("NewToolTip")).size(), 1);
    // The tooltip is a structure of icon name, pictures, title and description. The pictures are
    // of no interest here, but they have to be read through to reach the two texts behind them.
    const QDBusArgument tip =
        busProperty(service(), path, itemInterface, QStringLiteral("ToolTip")).value<QDBusArgument>();
    QString iconName, title, description;
    tip.beginStructure();
    tip >> iconName;
    tip.beginArray();
    while (!tip.atEnd()) {
        int w = 0, h = 0;
        QByteArray bytes;
        tip.beginStructure();
        tip >> w >> h >> bytes;
        tip.endStructure();
    }
    tip.endArray();
    tip >> title >> description;
    tip.endStructure();
    QCOMPARE(description, QStringLiteral("Down: &lt;b&gt;Web&lt;/b&gt; &amp; Mail"));

    // Pixels as ARGB, most significant byte first, at more than one size.
    QPixmap picture(32, 32);
    // One opaque colour throughout, so the first pixel is the same at whatever size the picture is
    // sent: alpha ff, then 11, 22, 33.
    picture.fill(QColor(0x11, 0x22, 0x33));
    tray_->setIcon(QIcon(picture));
    const QDBusArgument pixmaps =
        busProperty(service(), path, itemInterface, QStringLiteral("IconPixmap")).value<QDBusArgument>();
    QList<int> sides;
    pixmaps.beginArray();
    while (!pixmaps.atEnd()) {
        int w = 0, h = 0;
        QByteArray bytes;
        pixmaps.beginStructure();
        pixmaps >> w >> h >> bytes;
        pixmaps.endStructure();
        // Four bytes a pixel with no padding between rows: 1024 bytes for 16 by 16, 4096 for 32 by
        // 32.
        QCOMPARE(bytes.size(), w * h * 4);
        QCOMPARE(bytes.left(4), QByteArray::fromHex("ff112233"));
        sides << w;
    }
    pixmaps.endArray();
    // The icon was given a single 32 by 32 picture, so the one with side 16 must have been scaled
    // down from it.
    QVERIFY2(sides.size() > 1 && sides.contains(16) && sides.contains(32),
             qPrintable(QString::number(sides.size())));
    QCOMPARE(busProperty(service(), path, itemInterface, QStringLiteral("ItemIsMenu")).toBool(), false);
}

void TrayIconTest::menuEntries_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kind"); // 0 plain, 1 check mark, 2 in an exclusive group, 3 separator
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<QVariantMap>("expected");
    // Builds the complete set of properties expected. The maps are compared for equality, so a
    // property too many fails a row just as a missing one does.
    const auto props = [](std::initializer_list<std::pair<const char*, QVariant>> list) {
        QVariantMap map;
        for (const auto& [key, value] : list)
            map.insert(QString::fromLatin1(key), value);
        return map;
    };
    // Qt marks the access key with &, the bus menu with _, so the mark is translated.
    QTest::newRow("access key") << "&Close program" << 0 << true << true
                                << props({{"label", "_Close program"}, {"enabled", true}, {"visible", true}});
    // In Qt && stands for one plain &, so it is sent as a single one. The underscore is doubled,
    // or the host would take it for an access key mark: Q&&A_notes becomes Q&A__notes.
    QTest::newRow("a literal & and _")
        << "Q&&A_notes" << 0 << true << true
        << props({{"label", "Q&A__notes"}, {"enabled", true}, {"visible", true}});
    // Qt treats what follows the tab as shortcut text, so the label ends before it.
    QTest::newRow("shortcut text left out")
        << "&Help...\tF1" << 0 << true << true
        << props({{"label", "_Help..."}, {"enabled", true}, {"visible", true}});
    QTest::newRow("disabled") << "Options" << 0 << false << true
                              << props({{"label", "Options"}, {"enabled", false}, {"visible", true}});
    // Qt's own rule: a hidden action cannot be triggered either.
    QTest::newRow("hidden") << "Options" << 0 << true << false
                            << props({{"label", "Options"}, {"enabled", false}, {"visible", false}});
    QTest::newRow("check mark") << "Mute" << 1 << true << true
                                << props({{"label", "Mute"},
                                          {"enabled", true},
                                          {"visible", true},
                                          {"toggle-type", "checkmark"},
                                          {"toggle-state", 1}});
    QTest::newRow("one of a group") << "Down" << 2 << true << true
                                    << props({{"label", "Down"},
                                              {"enabled", true},
                                              {"visible", true},
                                              {"toggle-type", "radio"},
                                              {"toggle-state", 1}});
    // The text column is not used for this kind, and no label is expected.
    QTest::newRow("separator") << "" << 3 << true << true
                               << props({{"type", "separator"}, {"enabled", true}, {"visible", true}});
}

void TrayIconTest::menuEntries() {
    QFETCH(QString, text);
    QFETCH(int, kind);
    QFETCH(bool, enabled);
    QFETCH(bool, visible);
    QFETCH(QVariantMap, expected);
    QAction* action = kind == 3 ? menu_->addSeparator() : menu_->addAction(text);
    if (kind == 1 || kind == 2) {
        action->setCheckable(true);
        action->setChecked(true);
    }
    // A QActionGroup is exclusive by default, which is what makes the entry a radio item instead
    // of a check mark. The menu is its parent, so it is deleted along with the menu.
    if (kind == 2)
        (new QActionGroup(menu_.get()))->addAction(action);
    action->setEnabled(enabled);
    action->setVisible(visible);
    const MenuNode root = layout();
    QCOMPARE(root.id, 0);
    // init() makes a fresh menu for each row, so the entry just added is the only child.
    QCOMPARE(root.children.size(), 1);
    QCOMPARE(root.children.first().properties, expected);
}

// The host's click triggers the action once the reply has gone.
void TrayIconTest::clickTriggersItsAction() {
    QAction* close = menu_->addAction(QStringLiteral("&Close program"));
    QSignalSpy triggered(close, &QAction::triggered);
    // The id is taken from the layout, as a host would do, not assumed.
    const int id = layout().children.first().id;
    // The arguments are the id, the event, its data and a timestamp. The types matter on the bus:
    // the data has to travel as a variant, hence the QDBusVariant, and the timestamp as unsigned,
    // hence 0u.
    ask(service(), menuPath(), menuInterface, QStringLiteral("Event"),
        {id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(QString())), 0u});
    QTRY_COMPARE(triggered.size(), 1);

    // A hover is no click.
    ask(service(), menuPath(), menuInterface, QStringLiteral("Event"),
        {id, QStringLiteral("hovered"), QVariant::fromValue(QDBusVariant(QString())), 0u});
    // Nothing is supposed to arrive, so there is nothing to poll for. The wait gives a wrong
    // trigger time to show itself.
    QTest::qWait(50);
    QCOMPARE(triggered.size(), 1);
}

void TrayIconTest::menuChangesAreTold() {
    QAction* mute = menu_->addAction(QStringLiteral("Mute"));
    // Read before the subscription, so that signals caused by this first reading are not counted.
    const MenuNode before = layout();
    Heard heard(service(), menuPath(), menuInterface,
                {QStringLiteral("LayoutUpdated"), QStringLiteral("ItemsPropertiesUpdated")});

    mute->setText(QStringLiteral("&Unmute"));
    // Both changes are made before the event loop runs again, and a single signal is expected to
    // report them together.
    mute->setEnabled(false);
    QTRY_COMPARE(heard.named(QStringLiteral("ItemsPropertiesUpdated")).size(), 1);
    QCOMPARE(layout().children.first().properties.value(QStringLiteral("label")).toString(),
             QStringLiteral("_Unmute"));

    menu_->addAction(QStringLiteral("Options"));
    QTRY_COMPARE(heard.named(QStringLiteral("LayoutUpdated")).size(), 1);
    // Asked directly because layout() drops the first argument, the revision. It must equal the
    // one LayoutUpdated announced, so a host can tell that the tree it fetched is the one it was
    // told about.
    const QDBusMessage reply =
        ask(service(), menuPath(), menuInterface, QStringLiteral("GetLayout"), {0, -1, QStringList()});
    QVERIFY(reply.arguments().first().toUInt() > 0);
    QCOMPARE(heard.named(QStringLiteral("LayoutUpdated")).first().arguments().first().toUInt(),
             reply.arguments().first().toUInt());
    QCOMPARE(layout().children.size(), 2);
    // The earlier reading is a copy of its own and does not grow with the menu.
    QCOMPARE(before.children.size(), 1);
}

// QMenu and QPixmap need a GUI application, so this test uses the full main.
QTEST_MAIN(TrayIconTest)
#include "tst_trayicon.moc"
