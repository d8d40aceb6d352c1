#include "common/AtomicFile.h"
#include "common/BodyFile.h"

#include <QFile>
#include <QProcess>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <csignal>
#include <sys/prctl.h>
#endif

namespace quenwick::platform {

namespace {

QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

BodyFile::BodyFile(const QString& target) : target_(target) {
    // mkostemp makes it 0600 with O_EXCL; close-on-exec keeps it from every other child.
    QByteArray name = QFile::encodeName(target) + ".XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        error_ = systemError();
        return;
    }
    handle_ = fd;
    path_ = QFile::decodeName(name);
}

BodyFile::~BodyFile() {
    if (handle_ >= 0)
        ::close(static_cast<int>(handle_));
    if (!path_.isEmpty())
        ::unlink(QFile::encodeName(path_).constData());
}

bool BodyFile::isOpen() const {
    return handle_ >= 0;
}

void BodyFile::handTo(QProcess& process) const {
    const int fd = static_cast<int>(handle_);
    const pid_t parent = ::getpid();
    // Runs in the child between fork and exec: only async-signal-safe calls.
    process.setChildProcessModifier([fd, parent] {
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0)
            ::fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
#ifdef __linux__
        // A helper whose program was killed would otherwise go on writing into a file nobody keeps.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(1);
#endif
    });
}

QByteArray BodyFile::handle() const {
    return QByteArray::number(static_cast<qint64>(handle_));
}

qint64 BodyFile::size() const {
    struct stat info {};
    if (handle_ < 0 || ::fstat(static_cast<int>(handle_), &info) != 0)
        return -1;
    return info.st_size;
}

bool BodyFile::replaceTarget() {
    if (handle_ < 0)
        return false;
    const int fd = static_cast<int>(handle_);
    handle_ = -1;
    // On disk before it takes an old file's place, so that a crash leaves one of the two whole;
    // a file system that cannot sync is no reason to fail. Where no old file is left to keep whole
    // (the poll removes its answer before asking anew), syncing would only hold the caller, the
    // user-interface thread, until the disk has written the whole answer.
    struct stat old {};
    if (::stat(QFile::encodeName(target_).constData(), &old) == 0)
        ::fdatasync(fd);
    if (::close(fd) != 0) {
        error_ = systemError();
        return false;
    }
    if (::rename(QFile::encodeName(path_).constData(), QFile::encodeName(target_).constData()) != 0) {
        error_ = systemError();
        return false;
    }
    path_.clear();
    return true;
}

void removeBodyFileLeftovers(const QString& target) {
    // mkostemp names them as a whole-file save names its temporaries, with the same rights.
    removeStaleTemporaries(target);
}

} // namespace quenwick::platform
