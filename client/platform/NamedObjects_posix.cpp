#include "NamedObjects.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenwick::platform {

namespace {

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset(int fd = -1) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// A folder that only this user can reach: another user's files or links inside it could
// otherwise stand in for our lock or our server.
bool isPrivateFolder(const QByteArray& path) {
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

// The user's runtime folder: XDG_RUNTIME_DIR when it is the user's own, or a folder of ours in
// the temporary folder, made owner-only. A folder of that name that belongs to someone else is
// never taken; there is then no place, and no lock.
QString runtimeFolder() {
    const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
    if (xdg.startsWith('/') && isPrivateFolder(xdg))
        return QFile::decodeName(xdg);
    const QString own = QDir::tempPath() + QStringLiteral("/quenwick-%1").arg(::geteuid());
    const QByteArray path = QFile::encodeName(own);
    if (::mkdir(path.constData(), S_IRWXU) != 0 && errno != EEXIST)
        return {};
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return {};
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0 && ::chmod(path.constData(), S_IRWXU) != 0)
        return {};
    return own;
}

} // namespace

QString sessionServerName(const QString& name) {
    const QString folder = runtimeFolder();
    return folder.isEmpty() ? QString() : folder + u'/' + name;
}

bool peerIsSameUser(qintptr socketDescriptor) {
    struct ucred peer {};
    socklen_t size = sizeof peer;
    return ::getsockopt(static_cast<int>(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           size == sizeof peer && peer.uid == ::geteuid();
}

struct NamedObjects::Impl {
    Fd session; // the instance lock, held exclusively
    bool sessionElsewhere = false;
    Fd global; // the system-wide object, held shared
    QByteArray globalPath;
};

NamedObjects::NamedObjects(const QString& name) : d(new Impl) {
    // The instance lock comes first and alone decides; the lock file stays where it is, as
    // removing it would let two processes lock two different files of the same name.
    if (const QString server = sessionServerName(name); !server.isEmpty()) {
        const QByteArray lockPath = QFile::encodeName(server + QStringLiteral(".lock"));
        d->session.reset(::open(lockPath.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (d->session.valid() && ::flock(d->session.get(), LOCK_EX | LOCK_NB) != 0) {
            d->sessionElsewhere = errno == EWOULDBLOCK;
            d->session.reset();
        }
    }

    // Every user's program may find and share the system-wide object; only its maker may write
    // it. Another user's object is opened for reading, which is all a shared lock needs.
    d->globalPath = QFile::encodeName(QDir::tempPath() + QStringLiteral("/Global\\") + name);
    d->global.reset(::open(d->globalPath.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!d->global.valid())
        d->global.reset(::open(d->globalPath.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (d->global.valid() && (::fstat(d->global.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
                              ::flock(d->global.get(), LOCK_SH | LOCK_NB) != 0)) {
        d->global.reset();
    } else if (d->global.valid() && st.st_uid == ::geteuid()) {
        ::fchmod(d->global.get(), 0644); // whatever the umask: readable by all, written by us
    }
}

NamedObjects::~NamedObjects() {
    // The last holder removes the system-wide name, so it goes away with the program as a mutex
    // would.
    if (d->global.valid() && ::flock(d->global.get(), LOCK_EX | LOCK_NB) == 0)
        ::unlink(d->globalPath.constData());
}

bool NamedObjects::holdsSession() const {
    return d->session.valid();
}

bool NamedObjects::sessionHeldElsewhere() const {
    return d->sessionElsewhere;
}

bool NamedObjects::holdsGlobal() const {
    return d->global.valid();
}

} // namespace quenwick::platform
