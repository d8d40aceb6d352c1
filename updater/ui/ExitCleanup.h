#pragma once

#include <QString>

namespace quenwick::update {

// Removes a temporary folder when the program is asked to end by a signal while the guard lives
// (interrupt, terminate, hang-up, quit): the folder goes, then the signal takes its usual course.
// The folder's owner removes it on the other ways out. Needs a running event loop to act.
class ExitCleanup {
public:
    explicit ExitCleanup(const QString& folder);
    ~ExitCleanup();
    ExitCleanup(const ExitCleanup&) = delete;
    ExitCleanup& operator=(const ExitCleanup&) = delete;
};

} // namespace quenwick::update
