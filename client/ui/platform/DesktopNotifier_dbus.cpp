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
#include <QSystemTrayIcon>
#include <optional>

namespace {

Q_LOGGING_CATEGORY(notifications, "quenwick.notifications")

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
const QString defaultAction = QStringLiteral("default");
const QString muteAction = QStringLiteral("mute");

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

struct DesktopNotifier::Service {
    QDBusConnection bus = QDBusConnection::sessionBus();
    uint lastId = 0;
    bool failureLogged = false;
    // Asked once, on the first notice: what the service offers (actions, markup in the body).
    std::optional<QStringList> capabilities;
    bool askingCapabilities = false;
    std::optional<std::pair<DesktopNotice, QIcon>> waiting; // the latest notice while asking
    QList<qint32> named;                                    // of the latest notice; empty after a plain one
};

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

DesktopNotifier::DesktopNotifier(QSystemTrayIcon& fallback, QObject* parent)
    : QObject(parent), fallback_(fallback) {
    connect(&fallback_, &QSystemTrayIcon::messageClicked, this, &DesktopNotifier::clicked);
    auto* s = new Service;
    if (!s->bus.isConnected()) {
        delete s;
        return;
    }
    service_ = s;
    qDBusRegisterMetaType<NotificationImage>();
    // Only the action of our latest notification counts: another program's, or an old one's, not.
    s->bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                   SLOT(onActionInvoked(uint, QString)));
}

DesktopNotifier::~DesktopNotifier() {
    delete service_;
}

void DesktopNotifier::onActionInvoked(uint id, const QString& action) {
    if (!service_ || id == 0 || id != service_->lastId)
        return;
    if (action == defaultAction) {
        if (service_->named.isEmpty())
            emit clicked();
        else
            emit targetRequested(service_->named.first(), true);
    } else if (action == muteAction && !service_->named.isEmpty()) {
        emit muteRequested(service_->named);
    }
}

void DesktopNotifier::logFailure(const QString& why) {
    if (service_->failureLogged)
        return;
    qCWarning(notifications).noquote()
        << "The desktop's notification service did not take the notice:" << why;
    service_->failureLogged = true;
}

void DesktopNotifier::show(const QString& title, const QString& text, const QIcon& picture) {
    if (!service_) {
        showThroughTray(title, text, picture);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    call << QCoreApplication::applicationName() << service_->lastId << QString() << title << text
         << QStringList{defaultAction, title} << pictureHint(picture) << -1;
    // Asynchronous: a service that is slow to answer never holds the window up.
    auto* watcher = new QDBusPendingCallWatcher(service_->bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, title, text, picture] {
        watcher->deleteLater();
        const QDBusPendingReply<uint> reply = *watcher;
        if (!reply.isError()) {
            service_->lastId = reply.value();
            service_->named.clear();
            return;
        }
        logFailure(reply.error().message());
        showThroughTray(title, text, picture);
    });
}

void DesktopNotifier::showNotice(const DesktopNotice& notice, const QIcon& picture) {
    if (!service_) {
        emit noticeNotDelivered(notice.picture, notice.title);
        return;
    }
    if (service_->capabilities) {
        notify(notice, picture);
        return;
    }
    // The latest notice waits for the answer; an older one waiting is of no use any more.
    service_->waiting.emplace(notice, picture);
    if (std::exchange(service_->askingCapabilities, true))
        return;
    const QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(service_->bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        service_->askingCapabilities = false;
        const QDBusPendingReply<QStringList> reply = *watcher;
        auto waiting = std::exchange(service_->waiting, std::nullopt);
        if (reply.isError()) {
            // Asked again with the next notice: the service may have started since.
            logFailure(reply.error().message());
            if (waiting)
                emit noticeNotDelivered(waiting->first.picture, waiting->first.title);
            return;
        }
        service_->capabilities = reply.value();
        if (waiting)
            notify(waiting->first, waiting->second);
    });
}

void DesktopNotifier::notify(const DesktopNotice& notice, const QIcon& picture) {
    const QStringList& caps = *service_->capabilities;
    QStringList actions;
    if (caps.contains(QStringLiteral("actions"))) {
        actions << defaultAction << notice.title;
        if (!notice.named.isEmpty())
            actions << muteAction << QString::fromUtf8(texts::notificationMuteAction);
    }
    QVariantMap hints = pictureHint(picture);
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(static_cast<uchar>(notice.urgency)));
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    call << QCoreApplication::applicationName() << service_->lastId << QString() << notice.title
         << bodyFor(notice.body, caps) << actions << hints << -1;
    auto* watcher = new QDBusPendingCallWatcher(service_->bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, notice] {
        watcher->deleteLater();
        const QDBusPendingReply<uint> reply = *watcher;
        if (!reply.isError()) {
            service_->lastId = reply.value();
            service_->named = notice.named;
            return;
        }
        logFailure(reply.error().message());
        // A service that went away is asked what it offers again once it is back.
        service_->capabilities.reset();
        emit noticeNotDelivered(notice.picture, notice.title);
    });
}

void DesktopNotifier::showThroughTray(const QString& title, const QString& text, const QIcon& picture) {
    fallback_.showMessage(title, text, picture);
}

} // namespace quenwick::platform
