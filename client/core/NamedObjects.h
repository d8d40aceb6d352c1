#pragma once

#include <QString>
#include <memory>

namespace quenwick::platform {

// The system's named objects of the running program, gone when the process ends: the user's
// own instance lock, which decides the one running program of a user (of a log-on session on
// Windows), and the system-wide object that other processes may look for.
class NamedObjects {
public:
    explicit NamedObjects(const QString& name);
    ~NamedObjects();
    NamedObjects(const NamedObjects&) = delete;
    NamedObjects& operator=(const NamedObjects&) = delete;

    // This process holds the instance lock: it is the one running program.
    bool holdsSession() const;
    // Another process holds it. Neither this nor holdsSession() when no lock could be made.
    bool sessionHeldElsewhere() const;
    bool holdsGlobal() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Where the session's local server listens for a second start; empty when the user has no
// private place for it.
QString sessionServerName(const QString& name);

// True when the process at the other end of a connected local socket runs as this user.
bool peerIsSameUser(qintptr socketDescriptor);

} // namespace quenwick::platform
