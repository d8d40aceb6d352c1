/*
 * Gives the ordinary program its hook: it owns one RealHost, hands that out, and leaves the window
 * untouched.
 */
#include "updater/ProgramHook.h"

#include "updater/ui/Host.h"

namespace quenwick::update {

namespace {

class PlainRun final : public ProgramHook {
public:
    Host& host() override { return host_; }
    void attach(TMainForm&) override {}

private:
    RealHost host_;
};

} // namespace

std::unique_ptr<ProgramHook> makeProgramHook() {
    return std::make_unique<PlainRun>();
}

} // namespace quenwick::update
