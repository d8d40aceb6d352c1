#include "NamedObjects.h"

#include <windows.h>

namespace quenwick::platform {

namespace {
HANDLE createOpenMutex(const QString& name) {
    // A present but null access list: every user may open the object.
    SECURITY_DESCRIPTOR sd;
    InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&sd, TRUE, nullptr, FALSE);
    SECURITY_ATTRIBUTES sa{sizeof(sa), &sd, FALSE};
    return CreateMutexW(&sa, FALSE, reinterpret_cast<LPCWSTR>(name.utf16()));
}
} // namespace

QString sessionServerName(const QString& name) {
    return name;
}

// The handles go away with the process.
struct NamedObjects::Impl {
    HANDLE session = nullptr;
    HANDLE global = nullptr;
};

NamedObjects::NamedObjects(const QString& name) : d(new Impl) {
    d->session = createOpenMutex(name);
    d->global = createOpenMutex(QStringLiteral("Global\\") + name);
}

NamedObjects::~NamedObjects() = default;

bool NamedObjects::holdsSession() const {
    return d->session != nullptr;
}

bool NamedObjects::holdsGlobal() const {
    return d->global != nullptr;
}

} // namespace quenwick::platform
