#include "NotificationWindow.h"

// Where the window flags alone keep a tool window out of the task list (Windows), or the platform
// gives no say over it, there is nothing to add.
namespace quenwick::platform {

void markAsNotification(QWidget*) {}

} // namespace quenwick::platform
