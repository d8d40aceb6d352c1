#pragma once

// The hook of update_with_seams, the program as the tests build it: lets a test steer the real
// program through the environment variable QUENWICK_TEST_SEAMS, a comma-separated list of
//   fast           no show delay, no pauses between the status texts
//   status         each status text on its own line on standard output
//   stop=N         the process ends at once (exit code 77) after step N of the commit
//   stepdelay=MS   every step of the commit takes MS milliseconds longer
// The installable `update` has none of this.

#include "updater/ProgramHook.h"
#include "updater/ui/Host.h"

namespace quenwick::update {

class TestSeams final : public ProgramHook {
public:
    TestSeams();
    Host& host() override { return host_; }
    void attach(TMainForm& form) override;

private:
    class SeamHost : public RealHost {
    public:
        bool fast = false;
        int pauseLength(int ms) override { return fast ? 0 : RealHost::pauseLength(ms); }
    };

    SeamHost host_;
    bool status_ = false;
};

} // namespace quenwick::update
