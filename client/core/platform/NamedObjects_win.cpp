#include "client/core/NamedObjects.h"

#include <memory>

// windows.h first: sddl.h builds on it.
// clang-format off
#include <windows.h>
#include <sddl.h>
// clang-format on

namespace quenwick::platform {

namespace {

struct HandleCloser {
    void operator()(HANDLE h) const {
        if (h)
            CloseHandle(h);
    }
};
using Handle = std::unique_ptr<void, HandleCloser>;

struct LocalFreer {
    void operator()(void* p) const { LocalFree(p); }
};

// The log-on session of this process, so that two users on one machine, or one user logged on
// twice, each have their own instance and their own hand-over pipe.
QString logonSession() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw))
        return {};
    const Handle token(raw);
    TOKEN_STATISTICS stats{};
    DWORD size = 0;
    if (!GetTokenInformation(token.get(), TokenStatistics, &stats, sizeof stats, &size))
        return {};
    return QStringLiteral("%1-%2")
        .arg(static_cast<qulonglong>(stats.AuthenticationId.HighPart), 0, 16)
        .arg(static_cast<qulonglong>(stats.AuthenticationId.LowPart), 0, 16);
}

// The user of a process, as a string SID.
QString processUser(HANDLE process) {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &raw))
        return {};
    const Handle token(raw);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::unique_ptr<char[]> buffer(new char[size]);
    if (!GetTokenInformation(token.get(), TokenUser, buffer.get(), size, &size))
        return {};
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &text))
        return {};
    const std::unique_ptr<void, LocalFreer> owned(text);
    return QString::fromWCharArray(text);
}

// Everyone may open and wait on the object (other processes look for it by name); only its
// owner may change it.
HANDLE createMutex(const QString& name) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;GA;;;OW)(A;;0x00100000;;;WD)",
                                                              SDDL_REVISION_1, &sd, nullptr))
        return nullptr;
    const std::unique_ptr<void, LocalFreer> owned(sd);
    SECURITY_ATTRIBUTES sa{sizeof(sa), sd, FALSE};
    return CreateMutexW(&sa, FALSE, reinterpret_cast<LPCWSTR>(name.utf16()));
}

} // namespace

QString sessionServerName(const QString& name) {
    const QString session = logonSession();
    return session.isEmpty() ? QString() : name + u'-' + session;
}

bool peerIsSameUser(qintptr socketDescriptor) {
    const auto pipe = reinterpret_cast<HANDLE>(socketDescriptor);
    ULONG client = 0, server = 0;
    GetNamedPipeClientProcessId(pipe, &client);
    GetNamedPipeServerProcessId(pipe, &server);
    const ULONG peer = client == GetCurrentProcessId() ? server : client;
    const Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, peer));
    const QString user = process ? processUser(process.get()) : QString();
    return !user.isEmpty() && user == processUser(GetCurrentProcess());
}

// The handles go away with the process.
struct NamedObjects::Impl {
    Handle session;
    bool sessionElsewhere = false;
    Handle global;
};

NamedObjects::NamedObjects(const QString& name) : d(new Impl) {
    // The session's mutex, under the name other processes look for (the local namespace is the
    // log-on's own), decides the one instance; the hand-over pipe's name carries the session.
    d->session.reset(createMutex(name));
    if (d->session && GetLastError() == ERROR_ALREADY_EXISTS) {
        d->session.reset();
        d->sessionElsewhere = true;
    }
    d->global.reset(createMutex(QStringLiteral("Global\\") + name));
}

NamedObjects::~NamedObjects() = default;

bool NamedObjects::holdsSession() const {
    return d->session != nullptr;
}

bool NamedObjects::sessionHeldElsewhere() const {
    return d->sessionElsewhere;
}

bool NamedObjects::holdsGlobal() const {
    return d->global != nullptr;
}

} // namespace quenwick::platform
