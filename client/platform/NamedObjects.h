#pragma once

#include <QString>
#include <memory>

namespace quenwick::platform {

// The system's named objects of the running program (beside the session's local server, which
// every platform has): gone when the process ends.
class NamedObjects {
public:
    explicit NamedObjects(const QString& name);
    ~NamedObjects();
    NamedObjects(const NamedObjects&) = delete;
    NamedObjects& operator=(const NamedObjects&) = delete;

    bool holdsSession() const;
    bool holdsGlobal() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Where the session's local server listens for a second start.
QString sessionServerName(const QString& name);

} // namespace quenwick::platform
