/*
 * Shows the tray icon through one of two channels and switches between them while the program
 * runs. While a status-notifier watcher owns its bus name, an item with its menu is exported on
 * the session bus; otherwise, on X11, a QSystemTrayIcon is used. Setters store the wanted state
 * first and then tell whichever channel is active, so a channel that starts later begins with
 * current values. Bus signals, X server signals and a timer update the flags in Impl and lead to
 * apply(), which alone chooses the channel and reports whether a host is present.
 */
#include "client/core/Texts.h"
#include "client/ui/TrayIcon.h"
#include "client/ui/platform/QtTrayActivation.h"
#include "client/ui/platform/TrayMenu_dbus.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QtEndian>
#include <functional>
#include <memory>

// The threshold is warning: the info and debug lines below stay silent unless logging rules turn
// them on.
Q_LOGGING_CATEGORY(desktopLog, "quenwick.desktop", QtWarningMsg)

namespace {

// Serves both as the watcher's bus name and as the name of its interface.
const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString itemPath = QStringLiteral("/StatusNotifierItem");
const QString menuPath = QStringLiteral("/MenuBar");
// The sizes hosts draw most; each picks the nearest.
constexpr int pixmapSides[] = {16, 22, 24, 32, 48};
// Answered by the bus daemon, or by the panel that owns the watcher: only at start.
constexpr int startAskMs = 1000;

// (iiay): one picture as 32-bit ARGB in network byte order.
struct SniPixmap {
    int width = 0;
    int height = 0;
    // Rows from the top without padding, width * height * 4 bytes: a 22 x 22 picture takes 1936.
    QByteArray bytes;
};
using SniPixmapList = QList<SniPixmap>;

// (sa(iiay)ss): the tooltip's icon name, pictures, title and text.
struct SniToolTip {
    QString iconName;
    SniPixmapList image;
    QString title;
    QString description;
};

// The order of the fields and the structure around them make the wire signature, so writing and
// reading must stay in step. Registering the type with QtDBus needs both operators.
QDBusArgument& operator<<(QDBusArgument& arg, const SniPixmap& pixmap) {
    arg.beginStructure();
    arg << pixmap.width << pixmap.height << pixmap.bytes;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, SniPixmap& pixmap) {
    arg.beginStructure();
    arg >> pixmap.width >> pixmap.height >> pixmap.bytes;
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const SniToolTip& tip) {
    arg.beginStructure();
    arg << tip.iconName << tip.image << tip.title << tip.description;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, SniToolTip& tip) {
    arg.beginStructure();
    arg >> tip.iconName >> tip.image >> tip.title >> tip.description;
    arg.endStructure();
    return arg;
}

// Draws the icon at each listed side and keeps one picture per distinct size. A null icon gives an
// empty list.
SniPixmapList pixmapsOf(const QIcon& icon) {
    SniPixmapList list;
    for (int side : pixmapSides) {
        const QImage image = icon.pixmap(side).toImage().convertToFormat(QImage::Format_ARGB32);
        if (image.isNull())
            continue;
        // An icon may return a smaller picture than asked for: at a scale of 1, one whose largest
        // is 32 x 32 returns that again for 48, and the repeat is left out.
        bool known = false;
        for (const SniPixmap& p : list)
            known = known || (p.width == image.width() && p.height == image.height());
        if (known)
            continue;
        SniPixmap pixmap{image.width(), image.height(), QByteArray()};
        pixmap.bytes.resize(qsizetype(image.width()) * image.height() * 4);
        // Each pixel is a 32-bit number, alpha in the highest byte. Big-endian order puts
        // 0xFF102030 into memory as FF 10 20 30, whatever the machine's own order.
        auto* out = reinterpret_cast<quint32*>(pixmap.bytes.data());
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                *out++ = qToBigEndian(line[x]);
        }
        list << pixmap;
    }
    return list;
}

} // namespace

// The macro has to stand outside every namespace, and the types must be known to the meta-type
// system before they can travel as D-Bus properties.
Q_DECLARE_METATYPE(SniPixmap)
Q_DECLARE_METATYPE(SniToolTip)

namespace quenwick::platform {

namespace {

// What the item shows; read by the adaptor.
struct ItemState {
    SniPixmapList pixmaps;
    // Plain text; it is escaped only on its way into the D-Bus tooltip.
    QString hint;
    bool attention = false;
};

// The object at /StatusNotifierItem, and where the watcher's signals arrive.
class ItemObject : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Calling an empty std::function throws, so the TrayIcon constructor fills each of these
    // before it connects the signal that leads to it.
    std::function<void()> onHostRegistered;
    std::function<void()> onHostUnregistered;
    std::function<void()> onXembedChanged;

public slots:
    // These slots are connected by name through SLOT(), so a renamed one fails at run time and not
    // when compiling.
    void hostRegistered() { onHostRegistered(); }
    void hostUnregistered() { onHostUnregistered(); }
    void xembedChanged() { onXembedChanged(); }
};

// The item as hosts see it on the bus. Properties are read from the shared ItemState at the moment
// a host asks, and method calls from the host become TrayIcon signals. It is a child of the
// ItemObject, which deletes it.
class StatusNotifierItemAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconName READ noName)
    Q_PROPERTY(SniPixmapList IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ noName)
    Q_PROPERTY(SniPixmapList OverlayIconPixmap READ noPixmap)
    Q_PROPERTY(QString AttentionIconName READ noName)
    Q_PROPERTY(SniPixmapList AttentionIconPixmap READ iconPixmap)
    Q_PROPERTY(QString AttentionMovieName READ noName)
    Q_PROPERTY(SniToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
public:
    StatusNotifierItemAdaptor(ItemObject* object, const ItemState& state, TrayIcon& icon)
        : QDBusAbstractAdaptor(object), state_(state), icon_(icon) {}

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return clientProgramName(); }
    QString title() const { return QString::fromUtf8(texts::applicationTitle); }
    // There is no passive state here: an icon that is not wanted leaves the bus instead.
    QString status() const {
        return state_.attention ? QStringLiteral("NeedsAttention") : QStringLiteral("Active");
    }
    int windowId() const { return 0; }
    QString noName() const { return {}; }
    // Also serves as the attention picture, which is why a new icon is announced with both
    // signals.
    SniPixmapList iconPixmap() const { return state_.pixmaps; }
    SniPixmapList noPixmap() const { return {}; }
    // The description may hold markup: a target's label stays text.
    SniToolTip toolTip() const { return {QString(), {}, title(), state_.hint.toHtmlEscaped()}; }
    // False lets a host send a plain click to Activate() instead of opening the menu.
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menu() const { return QDBusObjectPath(menuPath); }

public slots:
    void ContextMenu(int x, int y) {
        // popup() returns at once, so the host's call is answered while the menu is still open.
        // The signal follows even without a menu.
        if (QMenu* menu = icon_.contextMenu())
            menu->popup(QPoint(x, y));
        emit icon_.activated(TrayIcon::Activation::Context);
    }
    void Activate(int, int) { emit icon_.activated(TrayIcon::Activation::Trigger); }
    void SecondaryActivate(int, int) { emit icon_.activated(TrayIcon::Activation::Middle); }
    void Scroll(int, const QString&) {}

signals:
    // Apart from NewStatus, these carry no value: the host reads the property again, so the state
    // must be changed before the signal is sent.
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString& status);

private:
    // References, not copies: both must outlive the adaptor.
    const ItemState& state_;
    TrayIcon& icon_;
};

} // namespace

// Our own status-notifier item while a status-notifier watcher runs; Qt's icon by XEmbed while
// none does (made only then: made beside a watcher, Qt's icon would be a second item).
struct TrayIcon::Impl {
    TrayIcon* q = nullptr;
    QMenu* menu = nullptr;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bool xcb = false;
    // X11 or Wayland: a desktop that has a tray or has none. Elsewhere (offscreen, a frame buffer)
    // there is nothing to ask, and the program keeps its tray behaviour.
    bool desktop = false;
    // Declared before object, so it is destroyed after it: the adaptor owned by object refers to
    // this state.
    ItemState state;
    QIcon icon;
    // What setVisible() last asked for, whether or not a host can show it.
    bool wanted = false;

    ItemObject object;
    StatusNotifierItemAdaptor* adaptor = nullptr;
    std::unique_ptr<TrayMenu> dbusMenu;
    QDBusServiceWatcher* watcher = nullptr;
    QString serviceName;
    // True only while object, menu and bus name are all registered; the setters send signals
    // through the adaptor only then.
    bool onBus = false;
    // The watcher still has to be told of the item: set when the item goes on the bus and when the
    // watcher's owner changes.
    bool announce = false;

    bool watcherOwned = false;
    // A watcher may run with no panel drawing its items, so owning the name and having a host are
    // kept apart.
    bool sniHost = false;
    bool xembed = false;
    // The last value handled by setPresent(), for either channel.
    bool present = false;
    bool xembedSignal = false;
    QTimer xembedPoll;
    std::unique_ptr<QSystemTrayIcon> qtTray;
    bool messageLogged = false;

    explicit Impl(TrayIcon* owner, QMenu* m) : q(owner), menu(m), object() {}

    // Blocks for up to timeoutMs; an error, a timeout or an empty reply counts as no host. The
    // property value comes wrapped in a D-Bus variant.
    bool readHostRegistered(int timeoutMs) {
        QDBusMessage get = QDBusMessage::createMethodCall(watcherService, watcherPath, propertiesInterface,
                                                          QStringLiteral("Get"));
        get << watcherService << QStringLiteral("IsStatusNotifierHostRegistered");
        const QDBusMessage reply = bus.call(get, QDBus::Block, timeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return false;
        return reply.arguments().first().value<QDBusVariant>().variant().toBool();
    }

    // The same question without blocking, for use while the program runs. The answer goes into
    // sniHost and then through apply(). The pending call belongs to object, so no callback comes
    // after that is gone.
    void askHostRegistered() {
        QDBusMessage get = QDBusMessage::createMethodCall(watcherService, watcherPath, propertiesInterface,
                                                          QStringLiteral("Get"));
        get << watcherService << QStringLiteral("IsStatusNotifierHostRegistered");
        auto* call = new QDBusPendingCallWatcher(bus.asyncCall(get), &object);
        QObject::connect(call, &QDBusPendingCallWatcher::finished, &object, [this, call] {
            call->deleteLater();
            const QDBusPendingReply<QDBusVariant> reply = *call;
            if (reply.isError()) {
                qCWarning(desktopLog).noquote()
                    << "The status-notifier watcher did not say whether a tray shows its items:"
                    << reply.error().message();
            }
            // watcherOwned is looked at again because the watcher may have left the bus while the
            // question was under way.
            sniHost = watcherOwned && !reply.isError() && reply.value().variant().toBool();
            apply();
        });
    }

    void putOnBus() {
        if (!onBus) {
            // Object and menu come before the name, so whoever sees the name can already read the
            // item. If the name cannot be taken both are withdrawn; onBus stays false and a later
            // apply() tries again.
            if (!bus.registerObject(itemPath, &object, QDBusConnection::ExportAdaptors)) {
                qCWarning(desktopLog).noquote()
                    << "The tray icon could not be put on the session bus:" << bus.lastError().message();
                return;
            }
            dbusMenu->exportOn(bus, menuPath);
            if (!bus.registerService(serviceName)) {
                qCWarning(desktopLog).noquote() << "The tray icon's bus name" << serviceName
                                                << "could not be taken:" << bus.lastError().message();
                bus.unregisterObject(itemPath);
                dbusMenu->unexport();
                return;
            }
            onBus = true;
            announce = true;
        }
        // The flag is cleared as it is read, so repeated apply() calls do not register the item
        // again. After a watcher restart the item is still on the bus and only this announcement
        // is repeated.
        if (!std::exchange(announce, false))
            return;
        QDBusMessage call = QDBusMessage::createMethodCall(watcherService, watcherPath, watcherService,
                                                           QStringLiteral("RegisterStatusNotifierItem"));
        call << serviceName;
        auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(call), &object);
        QObject::connect(pending, &QDBusPendingCallWatcher::finished, &object, [pending] {
            pending->deleteLater();
            if (pending->isError())
                qCWarning(desktopLog).noquote()
                    << "The status-notifier watcher refused the tray icon:" << pending->error().message();
        });
    }

    void takeOffBus() {
        // Does nothing when the item is not on the bus, so apply() and the destructor can call it
        // unconditionally.
        if (!std::exchange(onBus, false))
            return;
        // The watcher forgets the item once its name has gone.
        bus.unregisterService(serviceName);
        bus.unregisterObject(itemPath);
        dbusMenu->unexport();
    }

    void makeQtTray() {
        if (qtTray)
            return;
        // Made late, so it is given the icon and hint stored so far; the setters keep it current
        // afterwards. Showing it is left to apply().
        qtTray = std::make_unique<QSystemTrayIcon>();
        qtTray->setContextMenu(menu);
        qtTray->setIcon(icon);
        qtTray->setToolTip(state.hint);
        QObject::connect(qtTray.get(), &QSystemTrayIcon::activated, q,
                         [this](QSystemTrayIcon::ActivationReason r) {
                             if (const auto a = activationOf(r))
                                 emit q->activated(*a);
                         });
        QObject::connect(qtTray.get(), &QSystemTrayIcon::messageClicked, q, &TrayIcon::messageClicked);
    }

    // The icon goes where the desktop has a place for it; says when that place comes or goes.
    void apply() {
        // With a watcher, Qt's icon is hidden but kept for a later return to XEmbed. The item goes
        // on the bus even when no host is known yet, so a panel that starts later finds it; only
        // the reported presence follows the host.
        if (watcherOwned) {
            xembedPoll.stop();
            if (qtTray)
                qtTray->hide();
            if (wanted)
                putOnBus();
            else
                takeOffBus();
            setPresent(sniHost);
            return;
        }
        takeOffBus();
        // XEmbed trays exist only on X11, so on Wayland no watcher means no tray.
        if (!xcb) {
            setPresent(false);
            return;
        }
        makeQtTray();
        // The old value is kept to recognise the step from no tray to tray, where a visible icon
        // must be hidden and shown again.
        const bool had = xembed;
        xembed = QSystemTrayIcon::isSystemTrayAvailable();
        // Qt docks the icon when it is shown: a tray that came later takes it only on a new show.
        if (xembed && !had && qtTray->isVisible())
            qtTray->hide();
        qtTray->setVisible(wanted);
        // The timer runs only while no tray is found and no X server signal is connected.
        if (xembed || xembedSignal)
            xembedPoll.stop();
        else if (!xembedPoll.isActive())
            xembedPoll.start();
        setPresent(xembed);
    }

    void setPresent(bool now) {
        // Reports changes only. As present starts false, a start without a host passes silently
        // here, and the constructor logs that case itself. A change during construction reaches no
        // listener, so users read hostPresent() once at the start.
        if (now == present)
            return;
        present = now;
        if (!desktop)
            return;
        if (now)
            qCInfo(desktopLog) << "A tray host is there:" << (watcherOwned ? "status notifier" : "XEmbed");
        else
            qCWarning(desktopLog) << "No tray host is there: the main window stands in for the tray icon";
        emit q->hostPresentChanged(now);
    }
};

TrayIcon::TrayIcon(QMenu* menu, QObject* parent) : QObject(parent), d(new Impl(this, menu)) {
    d->xcb = QGuiApplication::platformName() == QLatin1String("xcb");
    d->desktop = d->xcb || QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    d->xembedPoll.setInterval(3000);
    connect(&d->xembedPoll, &QTimer::timeout, this, [this] { d->apply(); });
    // While a watcher runs, XEmbed trays do not matter and their changes are ignored.
    d->object.onXembedChanged = [this] {
        if (!d->watcherOwned)
            d->apply();
    };
    // Where the X server tells of a tray manager coming and going, nothing needs asking on a timer.
    if (d->xcb) {
        // The signal is looked up by name because the platform plugin may not have it; then
        // xembedSignal stays false and apply() uses the timer.
        if (auto* native = reinterpret_cast<QObject*>(QGuiApplication::platformNativeInterface());
            native && native->metaObject()->indexOfSignal("systemTrayWindowChanged(QScreen*)") >= 0) {
            d->xembedSignal = QObject::connect(native, SIGNAL(systemTrayWindowChanged(QScreen*)), &d->object,
                                               SLOT(xembedChanged()));
        }
        qCDebug(desktopLog) << "XEmbed tray managers are"
                            << (d->xembedSignal ? "told by the X server" : "looked for");
    }
    // Without a session bus this block is skipped: adaptor and dbusMenu stay null and watcherOwned
    // stays false. putOnBus() is then never reached, onBus never becomes true, and nothing touches
    // the null pointers.
    if (d->bus.isConnected()) {
        qDBusRegisterMetaType<SniPixmap>();
        qDBusRegisterMetaType<SniPixmapList>();
        qDBusRegisterMetaType<SniToolTip>();
        // Counts icons within the process, so two cannot ask for the same name: process 4321 takes
        // org.kde.StatusNotifierItem-4321-1, then -4321-2.
        static int instances = 0;
        d->serviceName = QStringLiteral("org.kde.StatusNotifierItem-%1-%2")
                             .arg(QCoreApplication::applicationPid())
                             .arg(++instances);
        d->adaptor = new StatusNotifierItemAdaptor(&d->object, d->state, *this);
        d->dbusMenu = std::make_unique<TrayMenu>(menu);
        // The signal itself says that a host is there, so nothing has to be asked.
        d->object.onHostRegistered = [this] {
            d->sniHost = d->watcherOwned;
            d->apply();
        };
        // One host leaving does not mean that none is left, so the watcher is asked.
        d->object.onHostUnregistered = [this] {
            if (d->watcherOwned)
                d->askHostRegistered();
        };
        // Subscribed before the state is read below, so a change in between still arrives as a
        // signal.
        d->bus.connect(watcherService, watcherPath, watcherService,
                       QStringLiteral("StatusNotifierHostRegistered"), &d->object, SLOT(hostRegistered()));
        d->bus.connect(watcherService, watcherPath, watcherService,
                       QStringLiteral("StatusNotifierHostUnregistered"), &d->object,
                       SLOT(hostUnregistered()));
        d->watcher = new QDBusServiceWatcher(watcherService, d->bus, QDBusServiceWatcher::WatchForOwnerChange,
                                             &d->object);
        connect(d->watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString&, const QString&, const QString& owner) {
                    // The new owner is empty when the watcher has left the bus; a direct handover
                    // to another process names the new one.
                    d->watcherOwned = !owner.isEmpty();
                    // A watcher that started anew knows no item yet.
                    d->announce = true;
                    if (d->watcherOwned) {
                        // The tray stays as it is until the watcher says whether a host shows items.
                        d->askHostRegistered();
                    } else {
                        d->sniHost = false;
                        d->apply();
                    }
                });
        // Once, at start, so the windows begin as the desktop is; later changes arrive as signals.
        const QDBusReply<bool> owned = d->bus.interface()->isServiceRegistered(watcherService);
        d->watcherOwned = owned.isValid() && owned.value();
        // The blocking question is put only when a watcher exists, so a desktop without one does
        // not wait for it.
        d->sniHost = d->watcherOwned && d->readHostRegistered(startAskMs);
    }
    // No icon is wanted yet, so this only settles the channel and the presence; the item appears
    // with setVisible(true).
    d->apply();
    if (!d->present && d->desktop)
        qCWarning(desktopLog) << "No tray host is there: the main window stands in for the tray icon";
}

TrayIcon::~TrayIcon() {
    // Done while the object, its adaptor and the menu still exist.
    d->takeOffBus();
}

void TrayIcon::setIcon(const QIcon& icon) {
    // Each poll sets the state's picture again: the same picture is neither drawn nor sent twice.
    if (!d->icon.isNull() && icon.cacheKey() == d->icon.cacheKey())
        return;
    d->icon = icon;
    // Drawn before the signals go out, because hosts answer them by reading the pictures.
    d->state.pixmaps = pixmapsOf(icon);
    if (d->qtTray)
        d->qtTray->setIcon(icon);
    // An item that is off the bus needs no signal: hosts read its current properties when it is
    // registered.
    if (d->onBus) {
        emit d->adaptor->NewIcon();
        emit d->adaptor->NewAttentionIcon();
    }
}

void TrayIcon::setToolTip(const QString& hint) {
    if (hint == d->state.hint)
        return;
    d->state.hint = hint;
    if (d->qtTray)
        d->qtTray->setToolTip(hint);
    if (d->onBus)
        emit d->adaptor->NewToolTip();
}

QString TrayIcon::toolTip() const {
    return d->state.hint;
}

void TrayIcon::setAttention(bool attention) {
    if (attention == d->state.attention)
        return;
    // Only the status-notifier item shows this; Qt's icon has no such state and is left alone.
    d->state.attention = attention;
    if (d->onBus)
        emit d->adaptor->NewStatus(d->adaptor->status());
}

bool TrayIcon::attention() const {
    return d->state.attention;
}

void TrayIcon::setVisible(bool visible) {
    if (visible == d->wanted)
        return;
    d->wanted = visible;
    // May put the item on the bus, take it off, or show or hide Qt's icon, depending on the
    // channel.
    d->apply();
}

bool TrayIcon::isVisible() const {
    // The wish, not the outcome: true even while no host draws the icon.
    return d->wanted;
}

QRect TrayIcon::geometry() const {
    // Known only for Qt's icon; the item's place on the panel is not told to the program, so the
    // rectangle is empty then.
    return d->qtTray && d->qtTray->isVisible() ? d->qtTray->geometry() : QRect();
}

QMenu* TrayIcon::contextMenu() const {
    return d->menu;
}

void TrayIcon::showMessage(const QString& title, const QString& text, const QIcon& picture) {
    // Needs Qt's icon docked in an XEmbed tray. In other cases the message is dropped, and only
    // the first drop is logged.
    if (d->qtTray && d->qtTray->isVisible() && d->xembed) {
        d->qtTray->showMessage(title, text, picture);
        return;
    }
    if (!std::exchange(d->messageLogged, true))
        qCWarning(desktopLog) << "A message was not shown: the tray has no messages of its own here";
}

bool TrayIcon::hostPresent() const {
    // Where there is no desktop to ask, this answers true, so the program behaves as if it had a
    // tray.
    return d->present || !d->desktop;
}

} // namespace quenwick::platform

#include "TrayIcon_sni.moc"
