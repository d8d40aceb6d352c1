#include "client/core/Texts.h"
#include "client/ui/DesktopNotifier.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QIcon>
#include <QImage>
#include <QLoggingCategory>
#include <optional>

namespace {

Q_LOGGING_CATEGORY(notifications, "quenwick.notifications", QtWarningMsg)

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
const QString defaultAction = QStringLiteral("default");
const QString muteAction = QStringLiteral("mute");
// A notice that only says all is well goes by itself after this long.
constexpr int expiringMs = 8000;

// The picture travels as raw pixels ("image-data"): no file of ours for the service to read.
struct NotificationImage {
    int width = 0;
    int height = 0;
    int rowStride = 0;
    bool hasAlpha = true;
    int bitsPerSample = 8;
    int channels = 4;
    QByteArray data;
};

QDBusArgument& operator<<(QDBusArgument& arg, const NotificationImage& image) {
    arg.beginStructure();
    arg << image.width << image.height << image.rowStride << image.hasAlpha << image.bitsPerSample
        << image.channels << image.data;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, NotificationImage& image) {
    arg.beginStructure();
    arg >> image.width >> image.height >> image.rowStride >> image.hasAlpha >> image.bitsPerSample >>
        image.channels >> image.data;
    arg.endStructure();
    return arg;
}

} // namespace

Q_DECLARE_METATYPE(NotificationImage)

namespace quenwick::platform {

namespace {

// The freedesktop notification service on the session bus. Where the session has no bus, plain
// messages go through the tray's message and notices are not delivered.
class DbusNotifier final : public DesktopNotifier {
    Q_OBJECT
public:
    explicit DbusNotifier(TrayIcon& tray);

    void show(const QString& title, const QString& text, const QIcon& picture) override;
    void showNotice(const DesktopNotice& notice, const QIcon& picture) override;
    void showAside(const QString& title, const QString& text, const QIcon& picture) override;
    void refreshNotice(const DesktopNotice& notice, const QIcon& picture) override;
    void closeNotice() override;
    bool canNotify() const override { return connected_; }

private slots:
    void onActionInvoked(uint id, const QString& action);
    void onClosed(uint id, uint reason);

private:
    void notify(const DesktopNotice& notice, const QIcon& picture);
    void sendPlain(const QString& title, const QString& text, const QIcon& picture, bool aside);
    void logFailure(const QString& why);

    TrayNotifier fallback_;
    QDBusConnection bus_ = QDBusConnection::sessionBus();
    bool connected_ = false;
    uint lastId_ = 0;
    bool failureLogged_ = false;
    // Asked once, on the first notice: what the service offers (actions, markup in the body).
    std::optional<QStringList> capabilities_;
    bool askingCapabilities_ = false;
    std::optional<std::pair<DesktopNotice, QIcon>> waiting_; // the latest notice while asking
    QList<qint32> named_;                                    // of the latest notice; empty after a plain one
    QList<qint32> problems_;                                 // what the latest notice's mute action mutes
    // Whether the latest notification is still on screen, as far as the service told, and how
    // urgent it was.
    bool open_ = false;
    NoticeUrgency openUrgency_ = NoticeUrgency::Normal;
};

} // namespace

namespace {

QVariantMap pictureHint(const QIcon& picture) {
    QVariantMap hints;
    const QImage image = picture.pixmap(48).toImage().convertToFormat(QImage::Format_RGBA8888);
    if (!image.isNull()) {
        NotificationImage pixels;
        pixels.width = image.width();
        pixels.height = image.height();
        pixels.rowStride = static_cast<int>(image.bytesPerLine());
        pixels.data = QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
        hints.insert(QStringLiteral("image-data"), QVariant::fromValue(pixels));
    }
    return hints;
}

// Where the service reads markup in the body, a label from the monitoring service must stay text.
QString bodyFor(const QString& text, const QStringList& capabilities) {
    return capabilities.contains(QStringLiteral("body-markup")) ? text.toHtmlEscaped() : text;
}

} // namespace

DbusNotifier::DbusNotifier(TrayIcon& tray) : fallback_(tray) {
    connect(&fallback_, &DesktopNotifier::clicked, this, &DesktopNotifier::clicked);
    connected_ = bus_.isConnected();
    if (!connected_)
        return;
    qDBusRegisterMetaType<NotificationImage>();
    // Only the action of our latest notification counts: another program's, or an old one's, not.
    bus_.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                 SLOT(onActionInvoked(uint, QString)));
    bus_.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                 SLOT(onClosed(uint, uint)));
}

void DbusNotifier::onClosed(uint id, uint) {
    if (id != 0 && id == lastId_)
        open_ = false;
}

void DbusNotifier::refreshNotice(const DesktopNotice& notice, const QIcon& picture) {
    if (!connected_ || !open_ || openUrgency_ == NoticeUrgency::Low || !capabilities_)
        return;
    notify(notice, picture);
}

void DbusNotifier::showAside(const QString& title, const QString& text, const QIcon& picture) {
    sendPlain(title, text, picture, true);
}

void DbusNotifier::closeNotice() {
    if (!connected_ || !open_ || lastId_ == 0)
        return;
    open_ = false;
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("CloseNotification"));
    call << lastId_;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        if (watcher->isError())
            logFailure(watcher->error().message());
    });
}

void DbusNotifier::onActionInvoked(uint id, const QString& action) {
    if (!connected_ || id == 0 || id != lastId_)
        return;
    if (action == defaultAction) {
        if (named_.isEmpty())
            emit clicked();
        else
            emit targetRequested(named_.first(), true);
    } else if (action == muteAction && !problems_.isEmpty()) {
        emit muteRequested(problems_);
    }
}

void DbusNotifier::logFailure(const QString& why) {
    if (failureLogged_)
        return;
    qCWarning(notifications).noquote()
        << "The desktop's notification service did not take the notice:" << why;
    failureLogged_ = true;
}

void DbusNotifier::show(const QString& title, const QString& text, const QIcon& picture) {
    sendPlain(title, text, picture, false);
}

void DbusNotifier::sendPlain(const QString& title, const QString& text, const QIcon& picture, bool aside) {
    if (!connected_) {
        fallback_.show(title, text, picture);
        return;
    }
    // A message aside replaces nothing, offers no click and leaves the latest notice's state alone.
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    call << QCoreApplication::applicationName() << (aside ? 0u : lastId_) << QString() << title << text
         << (aside ? QStringList{} : QStringList{defaultAction, title}) << pictureHint(picture) << -1;
    if (!aside) {
        open_ = true;
        openUrgency_ = NoticeUrgency::Normal;
    }
    // Asynchronous: a service that is slow to answer never holds the window up.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, title, text, picture, aside] {
        watcher->deleteLater();
        const QDBusPendingReply<uint> reply = *watcher;
        if (!reply.isError()) {
            if (!aside) {
                lastId_ = reply.value();
                named_.clear();
                problems_.clear();
            }
            return;
        }
        if (!aside)
            open_ = false;
        logFailure(reply.error().message());
        fallback_.show(title, text, picture);
    });
}

void DbusNotifier::showNotice(const DesktopNotice& notice, const QIcon& picture) {
    if (!connected_) {
        emit noticeNotDelivered(notice.picture, notice.title);
        return;
    }
    if (capabilities_) {
        notify(notice, picture);
        return;
    }
    // The latest notice waits for the answer; an older one waiting is of no use any more.
    waiting_.emplace(notice, picture);
    if (std::exchange(askingCapabilities_, true))
        return;
    const QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        askingCapabilities_ = false;
        const QDBusPendingReply<QStringList> reply = *watcher;
        auto waiting = std::exchange(waiting_, std::nullopt);
        if (reply.isError()) {
            // Asked again with the next notice: the service may have started since.
            logFailure(reply.error().message());
            if (waiting)
                emit noticeNotDelivered(waiting->first.picture, waiting->first.title);
            return;
        }
        capabilities_ = reply.value();
        if (waiting)
            notify(waiting->first, waiting->second);
    });
}

void DbusNotifier::notify(const DesktopNotice& notice, const QIcon& picture) {
    const QStringList& caps = *capabilities_;
    QStringList actions;
    if (caps.contains(QStringLiteral("actions"))) {
        actions << defaultAction << notice.title;
        if (const QString mute = muteActionText(notice); !mute.isEmpty())
            actions << muteAction << mute;
    }
    QVariantMap hints = pictureHint(picture);
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(static_cast<uchar>(notice.urgency)));
    // What is on screen is known from the moment it is sent: a refresh that follows at once must
    // not take the notice before it for the one on screen.
    open_ = true;
    openUrgency_ = notice.urgency;
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    call << QCoreApplication::applicationName() << lastId_ << QString() << notice.title
         << bodyFor(notice.body, caps) << actions << hints << (notice.expires ? expiringMs : -1);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, notice] {
        watcher->deleteLater();
        const QDBusPendingReply<uint> reply = *watcher;
        if (!reply.isError()) {
            lastId_ = reply.value();
            named_ = notice.named;
            problems_ = notice.problems;
            return;
        }
        open_ = false;
        logFailure(reply.error().message());
        // A service that went away is asked what it offers again once it is back.
        capabilities_.reset();
        emit noticeNotDelivered(notice.picture, notice.title);
    });
}

std::unique_ptr<DesktopNotifier> makeDesktopNotifier(TrayIcon& tray) {
    return std::make_unique<DbusNotifier>(tray);
}

} // namespace quenwick::platform

#include "DesktopNotifier_dbus.moc"
