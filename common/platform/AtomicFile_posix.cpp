#include "AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenwick::platform {

namespace {

constexpr mode_t ownerOnly = S_IRUSR | S_IWUSR;

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now, so that a failing close (a delayed write error) is seen.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// Removes the temporary file unless it became the file.
class TemporaryName {
public:
    explicit TemporaryName(QByteArray path) : path_(std::move(path)) {}
    ~TemporaryName() {
        if (armed_)
            ::unlink(path_.constData());
    }
    TemporaryName(const TemporaryName&) = delete;
    TemporaryName& operator=(const TemporaryName&) = delete;
    const char* path() const { return path_.constData(); }
    void release() { armed_ = false; }

private:
    QByteArray path_;
    bool armed_ = true;
};

bool writeAll(int fd, QByteArrayView content) {
    const char* p = content.data();
    qsizetype left = content.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// The rename is durable only once the folder's entry is on disk too.
void syncFolder(const QByteArray& folder) {
    Fd dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid())
        ::fsync(dir.get());
}

bool writeInPlace(const QByteArray& target, QByteArrayView content) {
    Fd file(::open(target.constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!file.valid())
        return false;
    ::fchmod(file.get(), ownerOnly); // best effort: the file may belong to someone else
    return writeAll(file.get(), content) && ::ftruncate(file.get(), content.size()) == 0 &&
           ::fsync(file.get()) == 0 && file.close();
}

} // namespace

bool replaceFileContent(const QString& path, QByteArrayView content) {
    QString resolved = path;
    const QFileInfo link(path);
    if (link.isSymLink())
        resolved = link.symLinkTarget();
    const QByteArray target = QFile::encodeName(resolved);

    struct stat old {};
    const bool existed = ::stat(target.constData(), &old) == 0;
    if (existed && !S_ISREG(old.st_mode))
        return false;

    QByteArray pattern = target + ".XXXXXX";
    Fd temp(::mkostemp(pattern.data(), O_CLOEXEC)); // created owner-only
    if (!temp.valid())
        return existed && (errno == EACCES || errno == EPERM) && writeInPlace(target, content);
    TemporaryName name(pattern);

    // The new file is ours; give it back to whoever owned the old one (only root may, for
    // another user; a member may still keep the group).
    if (existed && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
        if (::fchown(temp.get(), old.st_uid, old.st_gid) != 0)
            ::fchown(temp.get(), static_cast<uid_t>(-1), old.st_gid);
    }
    if (::fchmod(temp.get(), ownerOnly) != 0 || !writeAll(temp.get(), content) || ::fsync(temp.get()) != 0 ||
        !temp.close())
        return false;
    if (::rename(name.path(), target.constData()) != 0)
        return false;
    name.release();
    syncFolder(QFile::encodeName(QFileInfo(resolved).absolutePath()));
    return true;
}

} // namespace quenwick::platform
