#include "client/ui/DesktopNotifier.h"

namespace quenwick::platform {

// Where the desktop has no notification service of its own, the tray icon's message serves.
std::unique_ptr<DesktopNotifier> makeDesktopNotifier(TrayIcon& tray) {
    return std::make_unique<TrayNotifier>(tray);
}

} // namespace quenwick::platform
