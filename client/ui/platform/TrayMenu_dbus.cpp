/*
 * Offers a QMenu over D-Bus by turning its actions into numbered entries that a host reads, and by
 * passing the host's clicks back as triggers. Calls arrive at the adaptor, which works on the
 * shared Impl: its two maps between actions and ids are filled while a layout is built, so an id
 * means something only once a layout has handed it out. In the other direction the event filter
 * only marks what changed, and a zero-interval timer then sends one signal for the whole batch.
 * Those signals need a successful exportOn first; without it the marks are dropped.
 */
#include "client/ui/platform/TrayMenu_dbus.h"

#include <QAction>
#include <QActionEvent>
#include <QActionGroup>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QEvent>
#include <QHash>
#include <QMenu>
#include <QPointer>
#include <QSet>
#include <QTimer>

namespace {

// (ia{sv}): an entry and its properties.
struct MenuItemProperties {
    int id = 0;
    QVariantMap properties;
};

// (ias): an entry and the names of properties it no longer has.
struct MenuItemKeys {
    int id = 0;
    QStringList properties;
};

// (ia{sv}av): an entry, its properties and its children, each child a variant of the same.
struct MenuLayout {
    int id = 0;
    QVariantMap properties;
    QList<MenuLayout> children;
};

// (isvu): one event of a group.
struct MenuEvent {
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};

QDBusArgument& operator<<(QDBusArgument& arg, const MenuItemProperties& item) {
    arg.beginStructure();
    arg << item.id << item.properties;
    arg.endStructure();
    return arg;
}

// Registering a type with qDBusRegisterMetaType takes both directions, so each struct has a reader
// beside its writer. Fields must be read in the order they are written, since that order is the
// signature.
const QDBusArgument& operator>>(const QDBusArgument& arg, MenuItemProperties& item) {
    arg.beginStructure();
    arg >> item.id >> item.properties;
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const MenuItemKeys& item) {
    arg.beginStructure();
    arg << item.id << item.properties;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, MenuItemKeys& item) {
    arg.beginStructure();
    arg >> item.id >> item.properties;
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const MenuLayout& item) {
    arg.beginStructure();
    arg << item.id << item.properties;
    // The element type is named outright so that an entry without children still writes an array
    // with the signature "av".
    arg.beginArray(QMetaType::fromType<QDBusVariant>());
    for (const MenuLayout& child : item.children)
        arg << QDBusVariant(QVariant::fromValue(child));
    arg.endArray();
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, MenuLayout& item) {
    arg.beginStructure();
    arg >> item.id >> item.properties;
    arg.beginArray();
    // A layout that already holds children would otherwise have the read ones appended to them.
    item.children.clear();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        MenuLayout layout;
        // A structure inside a variant arrives as a QDBusArgument still to be read, so this
        // operator calls itself once per level of the menu.
        child.variant().value<QDBusArgument>() >> layout;
        item.children << layout;
    }
    arg.endArray();
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const MenuEvent& event) {
    arg.beginStructure();
    arg << event.id << event.eventId << event.data << event.timestamp;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, MenuEvent& event) {
    arg.beginStructure();
    arg >> event.id >> event.eventId >> event.data >> event.timestamp;
    arg.endStructure();
    return arg;
}

} // namespace

// The macro specialises a Qt template and so has to stand at global scope, outside both
// namespaces.
Q_DECLARE_METATYPE(MenuItemProperties)
Q_DECLARE_METATYPE(MenuItemKeys)
Q_DECLARE_METATYPE(MenuLayout)
Q_DECLARE_METATYPE(MenuEvent)

namespace quenwick::platform {

QString dbusMenuLabel(const QString& text) {
    // A shortcut after a tab is the action's, not the label's.
    const QString label = text.section(QLatin1Char('\t'), 0, 0);
    QString out;
    out.reserve(label.size() + 2);
    // "S&ave_as" becomes "S_ave__as": the lone '&' turns into the marker and the literal '_' is
    // doubled so that it isn't taken for one. A '&' at the very end marks no character and is
    // dropped.
    for (qsizetype i = 0; i < label.size(); ++i) {
        const QChar c = label.at(i);
        if (c == QLatin1Char('&')) {
            if (i + 1 < label.size() && label.at(i + 1) == QLatin1Char('&')) {
                out += QLatin1Char('&');
                // Steps over the second '&' of a pair, so that it isn't read as a marker: "&&&x"
                // gives "&_x".
                ++i;
            } else if (i + 1 < label.size()) {
                out += QLatin1Char('_');
            }
        } else if (c == QLatin1Char('_')) {
            out += QLatin1String("__");
        } else {
            out += c;
        }
    }
    return out;
}

struct TrayMenu::Impl {
    // Becomes null when the menu is deleted elsewhere; the root then has no children and the text
    // direction falls back to "ltr".
    QPointer<QMenu> menu;
    QDBusConnection bus{QString()};
    QString path;
    bool exported = false;
    // A child object of the TrayMenu, which deletes it; Impl only points to it.
    DbusMenuAdaptor* adaptor = nullptr;
    // Raised just before each LayoutUpdated, so the first such signal carries 2. GetLayout returns
    // the current value, which lets a host match an answer to a signal.
    uint revision = 1;
    // Starts at 1 because 0 is the root menu, which has no action. Ids are never reused.
    int nextId = 1;
    QHash<QAction*, int> ids;
    // The reverse of ids. The entry of a deleted action stays with a null pointer, so its old id
    // is looked up as unknown instead of reaching another action.
    QHash<int, QPointer<QAction>> actions;
    QSet<QMenu*> watched;
    // Changes are told once the event loop runs: an action changes several things at a time.
    QTimer tell;
    bool layoutChanged = false;
    QSet<int> changedItems;

    // Gives the action's id, making one on first sight. The reverse lookup confirms a hit: if the
    // old action at this address is gone, its pointer is null, the comparison fails, and the new
    // id overwrites the stale one.
    int idOf(QAction* action) {
        // An action deleted leaves its address to a new one, which gets a new id.
        auto it = ids.constFind(action);
        if (it != ids.constEnd() && actions.value(*it) == action)
            return *it;
        const int id = nextId++;
        ids.insert(action, id);
        actions.insert(id, action);
        return id;
    }

    // Null for an unknown id, a deleted action and an entry without a submenu alike.
    QMenu* menuOf(int id) {
        if (id == 0)
            return menu;
        QAction* action = actions.value(id);
        return action ? action->menu() : nullptr;
    }

    void watch(QObject* filter, QMenu* m) {
        if (m && !watched.contains(m)) {
            watched.insert(m);
            m->installEventFilter(filter);
            // Forgetting a destroyed menu matters because a later one may get the same address,
            // and would then be taken for watched and never get the filter.
            QObject::connect(m, &QObject::destroyed, filter, [this, m] { watched.remove(m); });
        }
    }

    // Builds the full set first and then cuts it down to the names asked for. An empty list of
    // names means all of them; a name the entry doesn't have is left out of the result.
    static QVariantMap propertiesOf(QAction* action, const QStringList& names) {
        QVariantMap props;
        if (action->isSeparator()) {
            props.insert(QStringLiteral("type"), QStringLiteral("separator"));
        } else {
            props.insert(QStringLiteral("label"), dbusMenuLabel(action->text()));
            if (action->menu())
                props.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
            if (action->isCheckable()) {
                // Only an exclusive group makes a radio mark; a checkable action in a
                // non-exclusive group, or in none, gets a check mark.
                const bool radio = action->actionGroup() && action->actionGroup()->isExclusive();
                props.insert(QStringLiteral("toggle-type"),
                             radio ? QStringLiteral("radio") : QStringLiteral("checkmark"));
                props.insert(QStringLiteral("toggle-state"), action->isChecked() ? 1 : 0);
            }
        }
        props.insert(QStringLiteral("enabled"), action->isEnabled());
        props.insert(QStringLiteral("visible"), action->isVisible());
        if (names.isEmpty())
            return props;
        QVariantMap wanted;
        for (const QString& name : names)
            if (props.contains(name))
                wanted.insert(name, props.value(name));
        return wanted;
    }

    // A depth of 0 gives the entry alone, 1 adds its direct children, and a negative depth goes
    // all the way down. With 1, the children are built with depth 0 and so come with their
    // properties but without their own children. An unknown id yields a layout with no properties
    // and no children.
    MenuLayout layoutOf(QObject* filter, int id, int depth, const QStringList& names) {
        MenuLayout layout;
        layout.id = id;
        QMenu* m = menuOf(id);
        if (id != 0) {
            if (QAction* action = actions.value(id))
                layout.properties = propertiesOf(action, names);
        } else {
            layout.properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
        }
        if (!m || depth == 0)
            return layout;
        // A submenu is watched from the first time its children are listed; before that the host
        // has seen none of its entries.
        watch(filter, m);
        for (QAction* action : m->actions())
            layout.children << layoutOf(filter, idOf(action), depth < 0 ? -1 : depth - 1, names);
        return layout;
    }
};

// The protocol's surface; each call goes to the menu's own state.
class DbusMenuAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)
public:
    // Qt finds adaptors among the children of the registered object, so the holder must be the
    // object that exportOn registers.
    DbusMenuAdaptor(QObject* holder, TrayMenu& menu) : QDBusAbstractAdaptor(holder), menu_(menu) {}

    uint version() const { return 3; }
    QString textDirection() const {
        return menu_.d->menu && menu_.d->menu->isRightToLeft() ? QStringLiteral("rtl")
                                                               : QStringLiteral("ltr");
    }
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

public slots:
    // Qt D-Bus sends the return value first and then each non-const reference argument, so the
    // reply is the revision followed by the layout.
    uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames, MenuLayout& layout) {
        layout = menu_.d->layoutOf(&menu_, parentId, recursionDepth, propertyNames);
        return menu_.d->revision;
    }

    QList<MenuItemProperties> GetGroupProperties(const QList<int>& ids, const QStringList& propertyNames) {
        QList<MenuItemProperties> list;
        for (int id : ids) {
            // Deleted and unknown ids are skipped, as is 0, which has no action: the answer can be
            // shorter than the request.
            if (QAction* action = menu_.d->actions.value(id))
                list << MenuItemProperties{id, TrayMenu::Impl::propertiesOf(action, propertyNames)};
        }
        return list;
    }

    QDBusVariant GetProperty(int id, const QString& name) {
        QAction* action = menu_.d->actions.value(id);
        return QDBusVariant(action ? TrayMenu::Impl::propertiesOf(action, {name}).value(name) : QVariant());
    }

    void Event(int id, const QString& eventId, const QDBusVariant& data, uint timestamp) {
        Q_UNUSED(data)
        Q_UNUSED(timestamp)
        act(id, eventId);
    }

    // An unknown id doesn't stop the group: the other events still take effect, and the unknown
    // ids are returned.
    QList<int> EventGroup(const QList<MenuEvent>& events) {
        QList<int> unknown;
        for (const MenuEvent& event : events) {
            if (!act(event.id, event.eventId))
                unknown << event.id;
        }
        return unknown;
    }

    // The host draws the menu itself, so the signal is emitted by hand to let slots that fill the
    // menu on opening run. False tells the host that it need not fetch the layout again; changes
    // made by those slots reach it through the event filter and the timer.
    bool AboutToShow(int id) {
        if (QMenu* m = menu_.d->menuOf(id))
            emit m->aboutToShow();
        return false;
    }

    QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors) {
        for (int id : ids) {
            if (menu_.d->menuOf(id))
                AboutToShow(id);
            else
                idErrors << id;
        }
        return {};
    }

signals:
    void ItemsPropertiesUpdated(const QList<MenuItemProperties>& updatedProps,
                                const QList<MenuItemKeys>& removedProps);
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

private:
    // Returns whether the id is known, not whether something was triggered. Events other than
    // "clicked" are accepted without effect, and so is a click on the root, whose action is null.
    bool act(int id, const QString& eventId) {
        if (id != 0 && !menu_.d->actions.value(id))
            return false;
        if (eventId != QLatin1String("clicked"))
            return true;
        // After the reply: the action may end the program or open a box.
        QPointer<QAction> action = menu_.d->actions.value(id);
        // The action may be deleted or disabled before the timer fires, so both are checked then.
        // With menu_ as the context, the call is dropped if the TrayMenu goes first.
        QTimer::singleShot(0, &menu_, [action] {
            if (action && action->isEnabled())
                action->trigger();
        });
        return true;
    }

    TrayMenu& menu_;
};

TrayMenu::TrayMenu(QMenu* menu, QObject* parent) : QObject(parent), d(new Impl) {
    qDBusRegisterMetaType<MenuItemProperties>();
    qDBusRegisterMetaType<QList<MenuItemProperties>>();
    qDBusRegisterMetaType<MenuItemKeys>();
    qDBusRegisterMetaType<QList<MenuItemKeys>>();
    qDBusRegisterMetaType<MenuLayout>();
    qDBusRegisterMetaType<MenuEvent>();
    qDBusRegisterMetaType<QList<MenuEvent>>();
    // The bus looks the lists of a signal or an argument up by the names written here.
    qRegisterMetaType<QList<MenuItemProperties>>("QList<MenuItemProperties>");
    qRegisterMetaType<QList<MenuItemKeys>>("QList<MenuItemKeys>");
    qRegisterMetaType<QList<MenuEvent>>("QList<MenuEvent>");
    d->menu = menu;
    d->adaptor = new DbusMenuAdaptor(this, *this);
    // The root is watched from the start, so changes to it are noticed even before a host asks for
    // a layout.
    d->watch(this, menu);
    d->tell.setSingleShot(true);
    d->tell.setInterval(0);
    connect(&d->tell, &QTimer::timeout, this, [this] {
        // Nobody is listening without an export, and a host that comes later reads the current
        // state with GetLayout.
        if (!d->exported) {
            d->layoutChanged = false;
            d->changedItems.clear();
            return;
        }
        // A layout signal for parent 0 makes the host read the whole tree again, properties
        // included, so single item updates would be redundant.
        if (std::exchange(d->layoutChanged, false)) {
            d->changedItems.clear();
            emit d->adaptor->LayoutUpdated(++d->revision, 0);
            return;
        }
        QList<MenuItemProperties> updated;
        for (int id : std::exchange(d->changedItems, {})) {
            if (QAction* action = d->actions.value(id))
                updated << MenuItemProperties{id, Impl::propertiesOf(action, {})};
        }
        if (!updated.isEmpty())
            emit d->adaptor->ItemsPropertiesUpdated(updated, {});
    });
}

TrayMenu::~TrayMenu() {
    // Must come before Impl is deleted, since calls from the bus reach straight into it.
    unexport();
    delete d;
}

bool TrayMenu::exportOn(QDBusConnection bus, const QString& path) {
    // Keeps the menu at one path at most. If the registration below fails, the earlier export is
    // gone as well.
    unexport();
    // ExportAdaptors publishes the adaptor's interface alone, not the slots of TrayMenu itself.
    if (!bus.registerObject(path, this, QDBusConnection::ExportAdaptors)) {
        qCWarning(desktopLog).noquote() << "The tray's menu could not be put on the session bus at" << path
                                        << ":" << bus.lastError().message();
        return false;
    }
    d->bus = bus;
    d->path = path;
    d->exported = true;
    return true;
}

void TrayMenu::unexport() {
    if (!d->exported)
        return;
    d->bus.unregisterObject(d->path);
    d->exported = false;
}

// Only marks and starts the timer; restarting a running one still gives a single timeout, so
// several changes in a row are sent together. The base class's result is returned, so the menu
// goes on to handle the event itself.
bool TrayMenu::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ActionAdded:
    case QEvent::ActionRemoved:
        d->layoutChanged = true;
        d->tell.start();
        break;
    case QEvent::ActionChanged: {
        auto* action = static_cast<QActionEvent*>(event)->action();
        auto it = d->ids.constFind(action);
        // An action without an id was never part of a layout, so the host has nothing to update
        // for it.
        if (it != d->ids.constEnd()) {
            d->changedItems.insert(*it);
            d->tell.start();
        }
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace quenwick::platform

#include "TrayMenu_dbus.moc"
