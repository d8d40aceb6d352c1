#pragma once

#include <QString>

namespace quenwick::update {

// What the updater's window asks of the machine that a test must answer or observe: the network
// state, the blocking pauses between status texts and the start of the client.
class Host {
public:
    virtual ~Host() = default;

    // True when the machine is known to be offline.
    virtual bool isOffline() = 0;
    // Blocks the thread for ms milliseconds; the window has been painted before.
    virtual void pause(int ms) = 0;
    // Starts program detached, without a shell or arguments, in its own folder; false when it
    // could not be started.
    virtual bool startProgram(const QString& program) = 0;
};

class RealHost : public Host {
public:
    bool isOffline() override;
    void pause(int ms) override;
    bool startProgram(const QString& program) override;
};

} // namespace quenwick::update
