/*
 * Tests a time of day against the quiet window.
 */
#include "client/core/DoNotDisturb.h"

namespace quenwick {

bool holdsSoundBack(const DoNotDisturb& window, QTime now) {
    if (!window.SilentEnabled)
        return false;
    const QTime& from = window.SilentFrom;
    const QTime& to = window.SilentTo;
    if (from < to)
        return from < now && now < to;
    // With 22:00 to 8:00, 23:30 passes the first test, 7:00 the second, 12:00 neither.
    return now > from || now < to;
}

} // namespace quenwick
