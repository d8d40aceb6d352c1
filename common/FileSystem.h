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

} // namespace quenwick::platform
