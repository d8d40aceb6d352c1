/*
 * Wraps QSystemTrayIcon directly: setters and queries pass through to it, and its clicks and
 * message clicks come back as this class's signals. Only the menu pointer and the attention flag
 * are kept here, beside Qt's icon. No call order is needed after construction.
 */
#include "client/ui/TrayIcon.h"
#include "client/ui/platform/QtTrayActivation.h"

#include <QMenu>
#include <QSystemTrayIcon>

namespace quenwick::platform {

// Qt's own icon: the notification area of Windows is there with the desktop, and has no attention
// state the icon could ask for.
struct TrayIcon::Impl {
    QSystemTrayIcon tray;
    QMenu* menu = nullptr;
    bool attention = false;
};

TrayIcon::TrayIcon(QMenu* menu, QObject* parent) : QObject(parent), d(new Impl) {
    d->menu = menu;
    d->tray.setContextMenu(menu);
    // Qt's reason is translated first; one that names no click yields nothing and is dropped.
    connect(&d->tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (const std::optional<Activation> a = activationOf(reason))
            emit activated(*a);
    });
    connect(&d->tray, &QSystemTrayIcon::messageClicked, this, &TrayIcon::messageClicked);
}

TrayIcon::~TrayIcon() = default;

void TrayIcon::setIcon(const QIcon& icon) {
    d->tray.setIcon(icon);
}

void TrayIcon::setToolTip(const QString& hint) {
    d->tray.setToolTip(hint);
}

QString TrayIcon::toolTip() const {
    return d->tray.toolTip();
}

void TrayIcon::setAttention(bool attention) {
    // Only remembered for attention(); the icon's look does not change.
    d->attention = attention;
}

bool TrayIcon::attention() const {
    return d->attention;
}

void TrayIcon::setVisible(bool visible) {
    d->tray.setVisible(visible);
}

bool TrayIcon::isVisible() const {
    return d->tray.isVisible();
}

QRect TrayIcon::geometry() const {
    // A hidden icon has no place, so callers get an empty rectangle.
    return d->tray.isVisible() ? d->tray.geometry() : QRect();
}

QMenu* TrayIcon::contextMenu() const {
    return d->menu;
}

void TrayIcon::showMessage(const QString& title, const QString& text, const QIcon& picture) {
    d->tray.showMessage(title, text, picture);
}

bool TrayIcon::hostPresent() const {
    // Asked afresh on each call, whether or not this icon is visible.
    return QSystemTrayIcon::isSystemTrayAvailable();
}

} // namespace quenwick::platform
