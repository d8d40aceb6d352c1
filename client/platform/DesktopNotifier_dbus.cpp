/*
 * Sends notifications to the desktop's service over the session bus and turns a click on the
 * latest one into clicked(). show() packs the icon as raw pixels and makes an asynchronous call;
 * the reply's id is kept in lastId, which the next call sends back and onActionInvoked() compares
 * with. With no bus, or on an error reply, the tray icon shows the message instead.
 */
#include "DesktopNotifier.h"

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

namespace {

Q_LOGGING_CATEGORY(notifications, "quenwick.notifications")

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
const QString defaultAction = QStringLiteral("default");

// The picture travels as raw pixels ("image-data"): no file of ours for the service to read.
struct NotificationImage {
    int width = 0;
    int height = 0;
    int rowStride = 0;
    // Alpha, 8 bits and 4 channels describe the RGBA8888 pixels that show() produces, so it sets
    // only the size, stride and data.
    bool hasAlpha = true;
    int bitsPerSample = 8;
    int channels = 4;
    QByteArray data;
};

// The order and types of the fields are the wire format, here (iiibiiay); changing either changes
// the signature the service receives.
QDBusArgument& operator<<(QDBusArgument& arg, const NotificationImage& image) {
    arg.beginStructure();
    arg << image.width << image.height << image.rowStride << image.hasAlpha << image.bitsPerSample
        << image.channels << image.data;
    arg.endStructure();
    return arg;
}

// Registering the type with Qt D-Bus needs this direction too; it must read in the order written
// above.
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
    // 0 until the service has accepted a notification, which as the id to replace asks for a new
    // one.
    uint lastId = 0;
    bool failureLogged = false;
};

DesktopNotifier::DesktopNotifier(QSystemTrayIcon& fallback, QObject* parent)
    : QObject(parent), fallback_(fallback) {
    connect(&fallback_, &QSystemTrayIcon::messageClicked, this, &DesktopNotifier::clicked);
    auto* s = new Service;
    // Without a bus service_ stays null, and show() goes straight to the tray.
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
    // Id 0 is ruled out because lastId starts there. With lastId 7, an action on 6 is ignored.
    if (service_ && id != 0 && id == service_->lastId && action == defaultAction)
        emit clicked();
}

void DesktopNotifier::show(const QString& title, const QString& text, const QIcon& picture) {
    if (!service_) {
        showThroughTray(title, text, picture);
        return;
    }
    QVariantMap hints;
    // RGBA8888 has the same byte order on every machine. An icon without a picture gives a null
    // image, and the hint is left out.
    const QImage image = picture.pixmap(48).toImage().convertToFormat(QImage::Format_RGBA8888);
    if (!image.isNull()) {
        NotificationImage pixels;
        pixels.width = image.width();
        pixels.height = image.height();
        pixels.rowStride = static_cast<int>(image.bytesPerLine());
        // Copies the pixels, as the image ends with this call. A 48 by 48 picture has a stride of
        // 192 and 9216 bytes.
        pixels.data = QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
        hints.insert(QStringLiteral("image-data"), QVariant::fromValue(pixels));
    }
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    // Actions go as pairs of key and label, so the title labels the default one; -1 leaves the
    // display time to the service.
    call << QCoreApplication::applicationName() << service_->lastId << QString() << title << text
         << QStringList{defaultAction, title} << hints << -1;
    // Asynchronous: a service that is slow to answer never holds the window up.
    auto* watcher = new QDBusPendingCallWatcher(service_->bus.asyncCall(call), this);
    // The texts and picture are captured by value, since the caller's may be gone when the reply
    // comes.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, title, text, picture] {
        watcher->deleteLater();
        const QDBusPendingReply<uint> reply = *watcher;
        if (!reply.isError()) {
            service_->lastId = reply.value();
            return;
        }
        // Only the first failure is logged, but each one falls back to the tray, and the next
        // show() tries the service again.
        if (!service_->failureLogged) {
            qCWarning(notifications).noquote()
                << "The desktop's notification service did not take the notice:" << reply.error().message();
            service_->failureLogged = true;
        }
        showThroughTray(title, text, picture);
    });
}

void DesktopNotifier::showThroughTray(const QString& title, const QString& text, const QIcon& picture) {
    fallback_.showMessage(title, text, picture);
}

} // namespace quenwick::platform
