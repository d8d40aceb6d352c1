#include "client/ui/DesktopNotifier.h"

#include <QIcon>
#include <QSystemTrayIcon>

namespace quenwick::platform {

// Where the desktop has no notification service of its own, the tray icon's message serves.
struct DesktopNotifier::Service {
    QList<qint32> named; // of the latest notice; empty after a plain message
};

DesktopNotifier::DesktopNotifier(QSystemTrayIcon& fallback, QObject* parent)
    : QObject(parent), fallback_(fallback), service_(new Service) {
    connect(&fallback_, &QSystemTrayIcon::messageClicked, this, [this] {
        if (service_->named.isEmpty())
            emit clicked();
        else
            emit targetRequested(service_->named.first(), true);
    });
}

DesktopNotifier::~DesktopNotifier() {
    delete service_;
}

void DesktopNotifier::onActionInvoked(uint, const QString&) {}

void DesktopNotifier::show(const QString& title, const QString& text, const QIcon& picture) {
    service_->named.clear();
    showThroughTray(title, text, picture);
}

// The tray's message has no actions: a click shows the first target named.
void DesktopNotifier::showNotice(const DesktopNotice& notice, const QIcon& picture) {
    service_->named = notice.named;
    showThroughTray(notice.title, notice.body.isEmpty() ? notice.title : notice.body, picture);
}

void DesktopNotifier::notify(const DesktopNotice&, const QIcon&) {}

void DesktopNotifier::logFailure(const QString&) {}

void DesktopNotifier::showThroughTray(const QString& title, const QString& text, const QIcon& picture) {
    fallback_.showMessage(title, text, picture);
}

} // namespace quenwick::platform
