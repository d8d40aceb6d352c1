#pragma once

#include <QString>
#include <QStringList>

// File system operations that differ between the platforms; one file per platform, chosen by CMake.
namespace quenwick::platform {

// A second name for the file (or link) at `from`, made at `to` whose folder exists. Where no hard
// link can be made the bytes and mode are copied (a link is made anew) and flushed to disk before
// the name appears. False when neither worked.
bool linkOrCopy(const QString& from, const QString& to);

// Writes the file's data, or the folder's entries, through to the disk.
bool flushFile(const QString& path);
bool flushFolder(const QString& path);
// Writes the data of every file below `base` named in `relatives` through to the disk. Where the
// platform can flush the whole file system in one call that serves instead of one call a file.
bool flushFiles(const QString& base, const QStringList& relatives);

// An exclusive advisory lock on a folder, not inherited by started programs; -1 when another
// holder has it or it cannot be taken.
qintptr lockFolder(const QString& folder);
void unlockFolder(qintptr handle);

// True when users other than the owner may change the entries of `path` (group or others may write).
bool othersMayWrite(const QString& path);
// True when `path` is a regular file (not a link) that belongs to the user running the program.
bool isUsersOwnFile(const QString& path);
// True when `path` is a folder (not a link to one) that belongs to the user running the program.
bool isUsersOwnFolder(const QString& path);

// Paths below a folder `base` (trusted as it is) whose every step is reached from it without
// following a link: a link, or anything but a folder, before the last step stops the call, so that
// nothing outside `base` is ever named through a link inside it. `relative` is '/'-separated
// without empty, "." or ".." steps.
enum class EntryKind {
    Missing,     // nothing of that name, or a folder on the way is missing
    File,        // a regular file
    Folder,      // a folder, not a link to one
    Link,        // a symbolic link (not followed)
    Other,       // a pipe, a device, a socket...
    Unreachable, // a step before the last is a link or no folder, or cannot be opened
};
EntryKind entryKindBelow(const QString& base, const QString& relative);

// Each returns the reason it failed, empty when done; a failure changes nothing.
// Renames an entry, replacing a file or link at the target as a rename does.
QString renameBelow(const QString& fromBase, const QString& fromRelative, const QString& toBase,
                    const QString& toRelative);
// Removes a file or a link, never a folder.
QString removeFileBelow(const QString& base, const QString& relative);
// Makes a folder (the parent exists), or removes an empty one.
QString makeFolderBelow(const QString& base, const QString& relative);
QString removeFolderBelow(const QString& base, const QString& relative);

} // namespace quenwick::platform
