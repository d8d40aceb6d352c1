#include "NamedObjects.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenwick::platform {

// The session's server lives in the user's runtime folder, so other users' programs do not see it.
QString sessionServerName(const QString& name) {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir + u'/' + name;
}

// The system-wide object: a lock file that every user may open, held with a shared lock.
struct NamedObjects::Impl {
    int fd = -1;
    QByteArray path;
};

NamedObjects::NamedObjects(const QString& name) : d(new Impl) {
    d->path = QFile::encodeName(QDir::tempPath() + QStringLiteral("/Global\\") + name);
    const mode_t old = umask(0);
    d->fd = ::open(d->path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    umask(old);
    if (d->fd >= 0 && ::flock(d->fd, LOCK_SH | LOCK_NB) != 0) {
        ::close(d->fd);
        d->fd = -1;
    }
}

NamedObjects::~NamedObjects() {
    if (d->fd < 0)
        return;
    // The last holder removes the name, so it goes away with the program as a mutex would.
    if (::flock(d->fd, LOCK_EX | LOCK_NB) == 0)
        ::unlink(d->path.constData());
    ::close(d->fd);
}

// The session's object is its local server.
bool NamedObjects::holdsSession() const {
    return true;
}

bool NamedObjects::holdsGlobal() const {
    return d->fd >= 0;
}

} // namespace quenwick::platform
