#include "client/ui/NotificationWindow.h"

#include <QWidget>

// Where the window flags alone keep a tool window out of the task list (Windows), or the platform
// gives no say over it, there is nothing to add.
namespace quenwick::platform {

void markAsNotification(QWidget*) {}

void setNotificationOpacity(QWidget* window, double opacity) {
    window->setWindowOpacity(opacity);
}

} // namespace quenwick::platform
