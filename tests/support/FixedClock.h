#pragma once

#include "client/core/Clock.h"

namespace quenwick {

// A clock that says what it is told.
class FixedClock : public Clock {
public:
    explicit FixedClock(QTime t = QTime(12, 0)) : now(t) {}
    QTime currentTime() const override { return now; }
    QDateTime currentDateTime() const override { return QDateTime(date, now); }
    QTime now;
    QDate date{2026, 1, 5};
};

} // namespace quenwick
