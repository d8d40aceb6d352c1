#pragma once

#include <QString>

namespace quenwick::update {

// What the updater's window asks of the machine that a test must answer or observe: the network
// state, the length of the pauses between status texts and the start of the client.
class Host {
public:
    virtual ~Host() = default;

    // True when the machine is known to be offline.
    virtual bool isOffline() = 0;
    // How long the window waits where it wants a pause of ms milliseconds (it stays live meanwhile).
    virtual int pauseLength(int ms) = 0;
    // Starts program detached, without a shell or arguments, in its own folder; false when it
    // could not be started.
    virtual bool startProgram(const QString& program) = 0;
};

class RealHost : public Host {
public:
    bool isOffline() override;
    int pauseLength(int ms) override;
    bool startProgram(const QString& program) override;
};

} // namespace quenwick::update
