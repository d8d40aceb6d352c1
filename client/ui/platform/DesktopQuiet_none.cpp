#include "client/ui/DesktopQuiet.h"

namespace quenwick::platform {

// No source of the desktop's quiet mode is read on this platform yet: never quiet.
std::vector<std::unique_ptr<QuietSource>> desktopQuietSources() {
    return {};
}

} // namespace quenwick::platform
