#pragma once

// Built into `update` only when the tests are built (QUENWICK_TESTS): lets a test steer the real
// program through the environment variable QUENWICK_TEST_SEAMS, a comma-separated list of
//   fast           no show delay, no pauses between the status texts
//   status         each status text on its own line on standard output
//   stop=N         the process ends at once (exit code 77) after step N of the commit
//   stepdelay=MS   every step of the commit takes MS milliseconds longer
// A release build has none of this.

#include "Host.h"

namespace quenwick::update {

class TMainForm;

class TestSeams {
public:
    TestSeams();
    Host& host() { return host_; }
    void attach(TMainForm& form);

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
