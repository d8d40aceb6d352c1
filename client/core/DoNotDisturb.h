#pragma once

#include <QTime>

namespace quenwick {

// The Do Not Disturb window for alert sounds; speech is not held back.
struct DoNotDisturb {
    bool SilentEnabled = false;
    QTime SilentFrom{22, 0};
    QTime SilentTo{8, 0};
};

// True when a sound at time of day `now` is held back. Both ends lie outside the window;
// from >= to runs over midnight, so equal ends hold back every moment but that instant.
bool holdsSoundBack(const DoNotDisturb& window, QTime now);

} // namespace quenwick
