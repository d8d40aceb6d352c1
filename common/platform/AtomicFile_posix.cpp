#include "common/AtomicFile.h"
#include "common/platform/PosixFd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenwick::platform {

namespace {

constexpr mode_t ownerOnly = S_IRUSR | S_IWUSR;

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

// The rename is durable only once the folder's entry is on disk too.
void syncFolder(const QByteArray& folder) {
    Fd dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid())
        ::fsync(dir.get());
}

// The temporaries of a replacement are the file's name, a dot and six characters of mkstemp.
bool isTemporaryName(const QString& name, const QString& prefix) {
    if (name.size() != prefix.size() + 6 || !name.startsWith(prefix))
        return false;
    for (const QChar c : QStringView(name).sliced(prefix.size())) {
        if (!(c.isDigit() || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
            return false;
    }
    return true;
}

} // namespace

bool replaceFileContent(const QString& path, QByteArrayView content, Durability durability) {
    const bool synced = durability == Durability::Synced;
    const QByteArray target = QFile::encodeName(path);
    struct stat old {};
    const bool existed = ::lstat(target.constData(), &old) == 0;
    // A link is never followed nor replaced: whatever it names stays as it is.
    if ((!existed && errno != ENOENT) || (existed && !S_ISREG(old.st_mode)))
        return false;

    QByteArray pattern = target + ".XXXXXX";
    Fd temp(::mkostemp(pattern.data(), O_CLOEXEC)); // created owner-only
    if (!temp.valid())
        return false; // a folder that takes no new file gets no half-written one either
    TemporaryName name(pattern);

    // The new file is ours; give it back to whoever owned the old one (only root may, for
    // another user; a member may still keep the group).
    if (existed && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
        if (::fchown(temp.get(), old.st_uid, old.st_gid) != 0)
            ::fchown(temp.get(), static_cast<uid_t>(-1), old.st_gid);
    }
    if (::fchmod(temp.get(), ownerOnly) != 0 ||
        !writeAll(temp.get(), content.data(), static_cast<size_t>(content.size())) ||
        (synced && ::fsync(temp.get()) != 0) || !temp.close())
        return false;
    if (::rename(name.path(), target.constData()) != 0)
        return false;
    name.release();
    if (synced)
        syncFolder(QFile::encodeName(QFileInfo(path).absolutePath()));
    return true;
}

SmallFile readSmallFile(const QString& path, qint64 maxBytes) {
    SmallFile r;
    const QByteArray name = QFile::encodeName(path);
    // Without waiting: a pipe without a writer would hold the open for ever.
    Fd file(::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!file.valid()) {
        if (::lstat(name.constData(), &st) != 0)
            r.status = SmallFile::Missing;
        else
            r.status = S_ISREG(st.st_mode) ? SmallFile::Unreadable : SmallFile::NotRegular;
        return r;
    }
    if (::fstat(file.get(), &st) != 0) {
        r.status = SmallFile::Unreadable;
        return r;
    }
    if (!S_ISREG(st.st_mode)) {
        r.status = SmallFile::NotRegular;
        return r;
    }
    if (st.st_size > maxBytes) {
        r.status = SmallFile::TooLarge;
        return r;
    }
    // The size told is only a hint (a file may grow while read): the cap holds whatever comes.
    QByteArray data(static_cast<qsizetype>(std::min<qint64>(st.st_size, maxBytes)) + 1, Qt::Uninitialized);
    qsizetype got = 0;
    for (;;) {
        if (got == data.size()) {
            if (got > maxBytes) {
                r.status = SmallFile::TooLarge;
                return r;
            }
            data.resize(static_cast<qsizetype>(std::min<qint64>(qint64(got) * 2, maxBytes + 1)));
        }
        const ssize_t n = ::read(file.get(), data.data() + got, static_cast<size_t>(data.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            r.status = SmallFile::Unreadable;
            return r;
        }
        if (n == 0)
            break;
        got += n;
    }
    if (got > maxBytes) {
        r.status = SmallFile::TooLarge;
        return r;
    }
    data.truncate(got);
    r.status = SmallFile::Read;
    r.data = std::move(data);
    r.writable = (st.st_mode & S_IWUSR) != 0;
    return r;
}

void removeStaleTemporaries(const QString& path) {
    const QFileInfo file(path);
    const QString prefix = file.fileName() + u'.';
    const QDir folder = file.absoluteDir();
    // Every name, matched below: a name filter would compile a regular expression engine's pattern
    // at each start, and its library's pages with it.
    const QStringList names = folder.entryList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoSymLinks);
    for (const QString& n : names) {
        if (!isTemporaryName(n, prefix))
            continue;
        const QByteArray p = QFile::encodeName(folder.filePath(n));
        struct stat st {};
        // Only what a save of this user could have left: a user's own copy is rarely owner-only.
        if (::lstat(p.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            (st.st_mode & 07777) == ownerOnly)
            ::unlink(p.constData());
    }
}

} // namespace quenwick::platform
