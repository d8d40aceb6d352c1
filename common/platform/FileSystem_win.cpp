/*
 * Does the work of the file system functions with Win32 calls: linking or copying, flushing,
 * locking a folder, judging a path's kind, and changing entries below a base folder. The functions
 * ending in "Below" first pass their path through checkStepsBelow(), which also builds the full
 * path they then use, and look at the last step themselves where its kind matters. Those that
 * change something return an empty string on success and the reason otherwise.
 */
#include "common/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <string>
#include <system_error>
#include <windows.h>

namespace quenwick::platform {

namespace {
std::wstring wide(const QString& path) {
    return QDir::toNativeSeparators(path).toStdWString();
}

QString errorText(DWORD error) {
    return QString::fromStdString(std::system_category().message(static_cast<int>(error)));
}

bool isMissingError(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Checks each step of `relative` below `base` but the last: a folder that is no reparse point (a
// link or a junction). Checked by name, so a step changed after the check is not seen. 0, or why
// the walk stopped.
DWORD checkStepsBelow(const QString& base, const QString& relative, QString& full) {
    const QStringList steps = relative.split(u'/');
    full = base;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const QString& step = steps[i];
        // A backslash would hide several steps in one, and a colon could name a drive or a file's
        // alternate stream, so both are refused along with the empty and dotted steps.
        if (step.isEmpty() || step == u"." || step == u".." || step.contains(u'\\') || step.contains(u':'))
            return ERROR_INVALID_NAME;
        full += u'/' + step;
        // The last step is added but not looked at, since it may be missing or a link. For "a/b/c"
        // the folders a and a/b are checked, and full ends in a/b/c.
        if (i + 1 == steps.size())
            break;
        const DWORD attributes = GetFileAttributesW(wide(full).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return GetLastError();
        // walkErrorText() turns this code into its own wording, so it stands for both a link and a
        // file on the way.
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return ERROR_CANT_RESOLVE_FILENAME;
    }
    return 0;
}

QString walkErrorText(DWORD error) {
    if (error == ERROR_CANT_RESOLVE_FILENAME)
        return QStringLiteral("a step of its path is a link or no folder");
    return errorText(error);
}
} // namespace

// An existing target is not replaced: the hard link fails on it, and TRUE makes the copy fail too.
// Only a copy has new content to flush.
bool linkOrCopy(const QString& from, const QString& to) {
    if (CreateHardLinkW(wide(to).c_str(), wide(from).c_str(), nullptr))
        return true;
    return CopyFileW(wide(from).c_str(), wide(to).c_str(), TRUE) && flushFile(to);
}

bool flushFile(const QString& path) {
    // FlushFileBuffers needs a handle with write access, though nothing is written here.
    HANDLE h =
        CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    const bool ok = FlushFileBuffers(h);
    CloseHandle(h);
    return ok;
}

bool flushFiles(const QString& base, const QStringList& relatives) {
    bool ok = true;
    // The flush comes before && so that one failure does not skip the files after it.
    for (const QString& relative : relatives)
        ok = flushFile(base + u'/' + relative) && ok;
    return ok;
}

bool flushFolder(const QString&) {
    // NTFS journals its folder entries itself.
    return true;
}

qintptr lockFolder(const QString& folder) {
    // A lock file opened without sharing; it goes when the handle closes, however the process ends.
    const QString path = QDir(folder).filePath(QStringLiteral(".update-lock"));
    // Share mode 0 is the lock: while this handle is open, a second open fails and that caller
    // gets -1. OPEN_ALWAYS also takes over a lock file that is already there but not open.
    HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return -1;
    // A child that inherited the handle would keep the file open, and the folder locked, after
    // this process has gone.
    SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);
    return reinterpret_cast<qintptr>(h);
}

// The -1 of a failed lockFolder() is passed over, so the result can be handed back unchecked.
void unlockFolder(qintptr handle) {
    if (handle >= 0)
        CloseHandle(reinterpret_cast<HANDLE>(handle));
}

bool othersMayWrite(const QString&) {
    // Access lists decide here; a program folder under Program Files or the profile keeps others out.
    return false;
}

// Decided by kind alone; the owner is not compared. isFile() follows a symbolic link to its
// target, hence the second test.
bool isUsersOwnFile(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && !info.isSymLink();
}

// As with files, only the kind counts: a junction or a link to a folder also carries the directory
// attribute and is ruled out by the reparse point.
bool isUsersOwnFolder(const QString& path) {
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

EntryKind entryKindBelow(const QString& base, const QString& relative) {
    QString full;
    if (const DWORD error = checkStepsBelow(base, relative, full))
        return isMissingError(error) ? EntryKind::Missing : EntryKind::Unreachable;
    const DWORD attributes = GetFileAttributesW(wide(full).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return isMissingError(GetLastError()) ? EntryKind::Missing : EntryKind::Unreachable;
    // Tested before the folder attribute, because a junction or a link to a folder has both and
    // must be reported as a link.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return EntryKind::Link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return EntryKind::Folder;
    return attributes & FILE_ATTRIBUTE_DEVICE ? EntryKind::Other : EntryKind::File;
}

// Both paths are checked before anything moves, so a bad target leaves the source where it was.
QString renameBelow(const QString& fromBase, const QString& fromRelative, const QString& toBase,
                    const QString& toRelative) {
    QString from;
    QString to;
    if (const DWORD error = checkStepsBelow(fromBase, fromRelative, from))
        return walkErrorText(error);
    if (const DWORD error = checkStepsBelow(toBase, toRelative, to))
        return walkErrorText(error);
    // An existing file at the new name is replaced. Without MOVEFILE_COPY_ALLOWED a move to
    // another volume fails instead of turning into a copy.
    if (!MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING))
        return errorText(GetLastError());
    return QString();
}

QString removeFileBelow(const QString& base, const QString& relative) {
    QString full;
    if (const DWORD error = checkStepsBelow(base, relative, full))
        return walkErrorText(error);
    const DWORD attributes = GetFileAttributesW(wide(full).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return errorText(GetLastError());
    const bool isFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (isFolder && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return QStringLiteral("it is a folder");
    // A link to a folder is removed as a folder would be; what it points to stays.
    const BOOL removed = isFolder ? RemoveDirectoryW(wide(full).c_str()) : DeleteFileW(wide(full).c_str());
    return removed ? QString() : errorText(GetLastError());
}

// Creates the last step only; missing folders before it, or a name already taken, give an error.
QString makeFolderBelow(const QString& base, const QString& relative) {
    QString full;
    if (const DWORD error = checkStepsBelow(base, relative, full))
        return walkErrorText(error);
    return CreateDirectoryW(wide(full).c_str(), nullptr) ? QString() : errorText(GetLastError());
}

QString removeFolderBelow(const QString& base, const QString& relative) {
    QString full;
    if (const DWORD error = checkStepsBelow(base, relative, full))
        return walkErrorText(error);
    const DWORD attributes = GetFileAttributesW(wide(full).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return errorText(GetLastError());
    // RemoveDirectoryW would remove a junction or a folder link as well, so these are turned away
    // first; removeFileBelow() takes them. A real folder must be empty.
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return QStringLiteral("it is no folder");
    return RemoveDirectoryW(wide(full).c_str()) ? QString() : errorText(GetLastError());
}

} // namespace quenwick::platform
