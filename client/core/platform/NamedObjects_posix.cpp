#include "client/core/NamedObjects.h"
#include "common/platform/PosixFd.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenwick::platform {

namespace {

Q_LOGGING_CATEGORY(namedObjects, "quenwick.instance", QtWarningMsg)

// Opens never wait and never follow a link: another user may have put a FIFO or a device where
// our file should be, and a blocking open of it would hang every start.
constexpr int safeOpen = O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC;

// A folder that only this user can reach: another user's files or links inside it could
// otherwise stand in for our lock or our server.
bool isPrivateFolder(const QByteArray& path) {
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

// The folder of the user's cache, where the fallback folder lives: in the user's home, so that
// no other user can take its name first, as anyone can in the shared temporary folder.
QByteArray cacheFolder() {
    const QByteArray cache = qgetenv("XDG_CACHE_HOME");
    if (cache.startsWith('/'))
        return cache;
    const QByteArray home = qgetenv("HOME");
    return home.startsWith('/') ? home + "/.cache" : QByteArray();
}

// A folder of ours for the lock where the session gives none: made owner-only, and then taken
// only as the user's own folder, owner-only, not a link. One that fails the test is not mended
// (someone else may have put things in it while it was open): there is then no place.
QString privateFallbackFolder() {
    const QByteArray cache = cacheFolder();
    if (cache.isEmpty())
        return {};
    ::mkdir(cache.constData(), S_IRWXU); // the usual place may not exist yet
    const QByteArray path = cache + "/quenwick-runtime";
    if (::mkdir(path.constData(), S_IRWXU) == 0) {
        // Ours from its first moment: the umask may have taken more than group and others.
        Fd made(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!made.valid() || ::fchmod(made.get(), S_IRWXU) != 0)
            return {};
    } else if (errno != EEXIST) {
        return {};
    }
    Fd folder(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!folder.valid() || ::fstat(folder.get(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::geteuid() || (st.st_mode & 07777) != S_IRWXU)
        return {};
    return QFile::decodeName(path);
}

// The user's runtime folder: XDG_RUNTIME_DIR when it is the user's own, or the private folder
// in the user's cache. Empty when neither can be had: there is then no lock.
QString runtimeFolder() {
    const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
    if (xdg.startsWith('/') && isPrivateFolder(xdg))
        return QFile::decodeName(xdg);
    return privateFallbackFolder();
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
        d->session.reset(::open(lockPath.constData(), O_RDWR | O_CREAT | safeOpen, 0600));
        struct stat st {};
        if (d->session.valid() && (::fstat(d->session.get(), &st) != 0 || !S_ISREG(st.st_mode))) {
            qCWarning(namedObjects, "The instance lock %s is no regular file; running without it",
                      lockPath.constData());
            d->session.reset();
        } else if (d->session.valid() && ::flock(d->session.get(), LOCK_EX | LOCK_NB) != 0) {
            d->sessionElsewhere = errno == EWOULDBLOCK;
            d->session.reset();
        }
    }

    // Every user's program may find and share the system-wide object; only its maker may write
    // it. Another user's object is opened for reading, which is all a shared lock needs.
    d->globalPath = QFile::encodeName(QDir::tempPath() + QStringLiteral("/Global\\") + name);
    d->global.reset(::open(d->globalPath.constData(), O_RDWR | O_CREAT | safeOpen, 0644));
    if (!d->global.valid())
        d->global.reset(::open(d->globalPath.constData(), O_RDONLY | safeOpen));
    if (!d->global.valid())
        return; // none to be had (a link, a folder, no place): the program runs without it
    struct stat st {};
    const bool ours = ::fstat(d->global.get(), &st) == 0 && st.st_uid == ::geteuid();
    // Another user's object is shared only as our program makes it: a regular file that nobody
    // but its maker may write. Anything else there is not ours to use.
    if (!S_ISREG(st.st_mode) || (!ours && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)) {
        qCWarning(namedObjects, "%s is not the program's system-wide object; running without it",
                  d->globalPath.constData());
        d->global.reset();
        return;
    }
    if (::flock(d->global.get(), LOCK_SH | LOCK_NB) != 0) {
        d->global.reset();
        return;
    }
    if (ours)
        ::fchmod(d->global.get(), 0644); // whatever the umask: readable by all, written by us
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
