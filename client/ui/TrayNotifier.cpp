/*
 * Shows desktop notices as the tray icon's own messages and turns a click on one into
 * targetRequested for the first entry it named, or clicked when it named none.
 */
#include "client/ui/DesktopNotifier.h"
#include "client/ui/TrayIcon.h"

#include <QIcon>

namespace quenwick::platform {

TrayNotifier::TrayNotifier(TrayIcon& tray, QObject* parent) : DesktopNotifier(parent), tray_(tray) {
    connect(&tray_, &TrayIcon::messageClicked, this, [this] {
        if (named_.isEmpty())
            emit clicked();
        else
            emit targetRequested(named_.first(), true);
    });
}

void TrayNotifier::show(const QString& title, const QString& text, const QIcon& picture) {
    // Emptied first, or a click would request an entry from an earlier notice.
    named_.clear();
    tray_.showMessage(title, text, picture);
}

void TrayNotifier::showNotice(const DesktopNotice& notice, const QIcon& picture) {
    named_ = notice.named;
    tray_.showMessage(notice.title, notice.body.isEmpty() ? notice.title : notice.body, picture);
}

} // namespace quenwick::platform
