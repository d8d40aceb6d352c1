#pragma once

#include <QDateTime>
#include <QTime>

namespace quenwick {

// The time of day as the program sees it. The real clock is installed by default; tests install
// their own so that time-dependent rules (Do Not Disturb) can be pinned.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QTime currentTime() const = 0;
    // Local date and time, for how long a target has been in its state.
    virtual QDateTime currentDateTime() const = 0;

    static Clock& instance();
    // Installs c (not owned) until another is installed; nullptr puts the real clock back.
    static void install(Clock* c);
};

} // namespace quenwick
