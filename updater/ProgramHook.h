#pragma once

#include <memory>

namespace quenwick::update {

class Host;
class TMainForm;

// Where a build of the program may steer its run. The installable program links ProgramHook.cpp,
// which changes nothing; the tests' build of the same main() links its own.
class ProgramHook {
public:
    virtual ~ProgramHook() = default;
    // The host the window asks; called once, before the window is made.
    virtual Host& host() = 0;
    // Called once the window is made, before it is shown.
    virtual void attach(TMainForm& form) = 0;
};

// Called once the application object exists and the program folder is known.
std::unique_ptr<ProgramHook> makeProgramHook();

} // namespace quenwick::update
