/*
 * Links or copies files, flushes them to disk, locks a folder, judges who owns or may write a
 * path, and works on entries below a base folder. The functions ending in "Below" share
 * openParentBelow(), which hands them the open parent folder and the last name; their *at calls
 * then act inside that very folder, even if a path to it changes meanwhile. Those that change
 * something return an empty string on success and the reason otherwise.
 */
#include "common/FileSystem.h"
#include "common/platform/PosixFd.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace quenwick::platform {

namespace {

// Copies into a new file that only the user can open until the content is complete. On failure the
// partial file stays, and linkOrCopy() removes it.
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
    // The mask drops the file type, so 0100755 becomes 0755, and fchmod sets it regardless of the
    // umask. The sync comes after it to cover the mode too. release() gives up ownership, so the
    // result of close can be checked without Fd closing the descriptor a second time.
    return ::fchmod(out.get(), mode & 07777) == 0 && ::fsync(out.get()) == 0 && ::close(out.release()) == 0;
}

QString errorText(int error) {
    return QString::fromStdString(std::generic_category().message(error));
}

// Opens the folder that holds the last step of `relative`, walking down from `base` one step at a
// time without following a link; 0, or the errno of the step that stopped the walk.
int openParentBelow(const QString& base, const QString& relative, Fd& dir, QByteArray& name) {
    // An empty path, a leading or trailing slash and "a//b" all give an empty step and are
    // refused, as is ".." that would climb out of the base.
    const QStringList steps = relative.split(u'/');
    for (const QString& step : steps) {
        if (step.isEmpty() || step == u"." || step == u"..")
            return EINVAL;
    }
    // The base may itself be reached through a link; only the steps below it may not.
    dir.reset(::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid())
        return errno;
    // For "a/b/c" this opens a, then b, and leaves "c" as the name. With a single step the loop
    // does not run and the base is the parent.
    for (qsizetype i = 0; i + 1 < steps.size(); ++i) {
        const int next = ::openat(dir.get(), QFile::encodeName(steps[i]).constData(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Saved before reset(), because closing the previous folder may change errno.
        const int error = errno;
        dir.reset(next);
        if (next < 0)
            return error;
    }
    name = QFile::encodeName(steps.back());
    return 0;
}

QString walkErrorText(int error) {
    // ELOOP: a link met with O_NOFOLLOW; EMLINK on some BSDs; ENOTDIR: a file on the way.
    if (error == ELOOP || error == EMLINK || error == ENOTDIR)
        return QStringLiteral("a step of its path is a link or no folder");
    return errorText(error);
}

} // namespace

// Tries a hard link first. It fails when the target exists or lies on another file system; then a
// copy is built as "<target>.part" and renamed, which replaces an existing target in one step.
// Anything but a link or a regular file is refused.
bool linkOrCopy(const QString& from, const QString& to) {
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    // A link at `from` gets a second name itself; it is never followed.
    if (::linkat(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), 0) == 0)
        return true;
    struct stat st {};
    if (::lstat(source.constData(), &st) != 0)
        return false;
    // A part left by an interrupted run must go first: both O_EXCL and symlink fail on a name that
    // exists.
    const QByteArray part = target + ".part";
    ::unlink(part.constData());
    bool ok = false;
    if (S_ISLNK(st.st_mode)) {
        // One byte more than the link's length: a link of 3 bytes gets a buffer of 4. If readlink
        // fills all 4, the link has grown since lstat and the text may be cut, so it is refused;
        // otherwise the spare byte takes the terminator.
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

// Syncing a folder makes its entries durable, such as names just created or renamed; syncing a
// file does not promise that.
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
    // flushFile() stands left of && so that the remaining files are still flushed after one has
    // failed.
    for (const QString& relative : relatives)
        ok = flushFile(base + u'/' + relative) && ok;
    return ok;
}

// Returns the descriptor as the handle, to be given to unlockFolder(), or -1. Close-on-exec
// matters here: a started program that kept the descriptor would keep the lock as well.
qintptr lockFolder(const QString& folder) {
    // The folder itself carries the lock: nothing is added to it, and the lock ends with the
    // process however it ends.
    Fd fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid())
        return -1;
    // A lock held elsewhere fails at once instead of waiting; only an interrupted call is
    // repeated.
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR)
            return -1;
    }
    return fd.release();
}

// 0 is a valid descriptor, so only the -1 of a failed lockFolder() is passed over.
void unlockFolder(qintptr handle) {
    if (handle >= 0)
        ::close(static_cast<int>(handle)); // releases the lock
}

// A path that cannot be examined counts as writable by others. Mode 0775 gives true through the
// group bit, 0755 gives false.
bool othersMayWrite(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return true;
    return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// lstat looks at the link itself, so a link to the user's own file is not accepted.
bool isUsersOwnFile(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode) &&
           st.st_uid == ::geteuid();
}

bool isUsersOwnFolder(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::geteuid();
}

// Missing covers an absent step on the way as well as an absent last name; a link or a file on the
// way gives Unreachable.
EntryKind entryKindBelow(const QString& base, const QString& relative) {
    Fd dir;
    QByteArray name;
    if (const int error = openParentBelow(base, relative, dir, name))
        return error == ENOENT ? EntryKind::Missing : EntryKind::Unreachable;
    struct stat st {};
    if (::fstatat(dir.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? EntryKind::Missing : EntryKind::Unreachable;
    if (S_ISREG(st.st_mode))
        return EntryKind::File;
    if (S_ISDIR(st.st_mode))
        return EntryKind::Folder;
    if (S_ISLNK(st.st_mode))
        return EntryKind::Link;
    return EntryKind::Other;
}

// Both parents are opened before anything moves. A file already at the new name is replaced, and a
// link is moved itself, not what it points to.
QString renameBelow(const QString& fromBase, const QString& fromRelative, const QString& toBase,
                    const QString& toRelative) {
    Fd fromDir;
    Fd toDir;
    QByteArray fromName;
    QByteArray toName;
    if (const int error = openParentBelow(fromBase, fromRelative, fromDir, fromName))
        return walkErrorText(error);
    if (const int error = openParentBelow(toBase, toRelative, toDir, toName))
        return walkErrorText(error);
    if (::renameat(fromDir.get(), fromName.constData(), toDir.get(), toName.constData()) != 0)
        return errorText(errno);
    return QString();
}

QString removeFileBelow(const QString& base, const QString& relative) {
    Fd dir;
    QByteArray name;
    if (const int error = openParentBelow(base, relative, dir, name))
        return walkErrorText(error);
    struct stat st {};
    if (::fstatat(dir.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errorText(errno);
    // Checked first because the error unlink gives for a folder differs between systems.
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("it is a folder");
    if (::unlinkat(dir.get(), name.constData(), 0) != 0)
        return errorText(errno);
    return QString();
}

QString makeFolderBelow(const QString& base, const QString& relative) {
    Fd dir;
    QByteArray name;
    if (const int error = openParentBelow(base, relative, dir, name))
        return walkErrorText(error);
    // The umask lowers 0777. A name that already exists is an error, even if it is a folder.
    if (::mkdirat(dir.get(), name.constData(), 0777) != 0)
        return errorText(errno);
    return QString();
}

QString removeFolderBelow(const QString& base, const QString& relative) {
    Fd dir;
    QByteArray name;
    if (const int error = openParentBelow(base, relative, dir, name))
        return walkErrorText(error);
    // AT_REMOVEDIR takes only an empty folder; a file, a link or a folder with content gives an
    // error.
    if (::unlinkat(dir.get(), name.constData(), AT_REMOVEDIR) != 0)
        return errorText(errno);
    return QString();
}

} // namespace quenwick::platform
