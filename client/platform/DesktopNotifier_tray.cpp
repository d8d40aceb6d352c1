#include "DesktopNotifier.h"

#include <QIcon>
#include <QSystemTrayIcon>

namespace quenwick::platform {

// Where the desktop has no notification service of its own, the tray icon's message serves.
struct DesktopNotifier::Service {};

DesktopNotifier::DesktopNotifier(QSystemTrayIcon& fallback, QObject* parent)
    : QObject(parent), fallback_(fallback) {
    connect(&fallback_, &QSystemTrayIcon::messageClicked, this, &DesktopNotifier::clicked);
}

DesktopNotifier::~DesktopNotifier() = default;

void DesktopNotifier::onActionInvoked(uint, const QString&) {}

void DesktopNotifier::show(const QString& title, const QString& text, const QIcon& picture) {
    showThroughTray(title, text, picture);
}

void DesktopNotifier::showThroughTray(const QString& title, const QString& text, const QIcon& picture) {
    fallback_.showMessage(title, text, picture);
}

} // namespace quenwick::platform
