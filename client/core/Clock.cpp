/*
 * Supplies the current time from the system clock, or from a replacement while one is installed.
 */
#include "client/core/Clock.h"

namespace quenwick {

namespace {

class SystemClock : public Clock {
public:
    QTime currentTime() const override { return QTime::currentTime(); }
    QDateTime currentDateTime() const override { return QDateTime::currentDateTime(); }
};

Clock* installed = nullptr;

} // namespace

Clock& Clock::instance() {
    static SystemClock real;
    return installed ? *installed : real;
}

// Not owned: it must outlive its use. Null restores the system clock.
void Clock::install(Clock* c) {
    installed = c;
}

} // namespace quenwick
