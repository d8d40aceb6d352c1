#include "common/FileSystem.h"
#include "common/platform/PosixFd.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quenwick::platform {

namespace {

bool copyRegular(const QByteArray& from, const QByteArray& part, mode_t mode) {
    Fd in(::open(from.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    Fd out(::open(part.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (!in.valid() || !out.valid())
        return false;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        if (!writeAll(out.get(), buffer.data(), static_cast<size_t>(n)))
            return false;
    }
    return ::fchmod(out.get(), mode & 07777) == 0 && ::fsync(out.get()) == 0 && ::close(out.release()) == 0;
}

} // namespace

bool linkOrCopy(const QString& from, const QString& to) {
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    // A link at `from` gets a second name itself; it is never followed.
    if (::linkat(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), 0) == 0)
        return true;
    struct stat st {};
    if (::lstat(source.constData(), &st) != 0)
        return false;
    const QByteArray part = target + ".part";
    ::unlink(part.constData());
    bool ok = false;
    if (S_ISLNK(st.st_mode)) {
        std::vector<char> points(static_cast<size_t>(st.st_size) + 1);
        const ssize_t n = ::readlink(source.constData(), points.data(), points.size());
        if (n >= 0 && static_cast<size_t>(n) < points.size()) {
            points[static_cast<size_t>(n)] = '\0';
            ok = ::symlink(points.data(), part.constData()) == 0;
        }
    } else if (S_ISREG(st.st_mode)) {
        ok = copyRegular(source, part, st.st_mode);
    }
    if (ok && ::rename(part.constData(), target.constData()) == 0)
        return true;
    ::unlink(part.constData());
    return false;
}

bool flushFile(const QString& path) {
    Fd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    return fd.valid() && ::fsync(fd.get()) == 0;
}

bool flushFolder(const QString& path) {
    Fd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.valid() && ::fsync(fd.get()) == 0;
}

bool flushFiles(const QString& base, const QStringList& relatives) {
#ifdef __linux__
    // Thousands of separate flushes cost more than the whole install; one of the file system does it.
    if (Fd fd(::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        fd.valid() && ::syncfs(fd.get()) == 0)
        return true;
#endif
    bool ok = true;
    for (const QString& relative : relatives)
        ok = flushFile(base + u'/' + relative) && ok;
    return ok;
}

qintptr lockFolder(const QString& folder) {
    // The folder itself carries the lock: nothing is added to it, and the lock ends with the
    // process however it ends.
    Fd fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid())
        return -1;
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR)
            return -1;
    }
    return fd.release();
}

void unlockFolder(qintptr handle) {
    if (handle >= 0)
        ::close(static_cast<int>(handle)); // releases the lock
}

bool othersMayWrite(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return true;
    return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

bool isUsersOwnFile(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode) &&
           st.st_uid == ::geteuid();
}

} // namespace quenwick::platform
