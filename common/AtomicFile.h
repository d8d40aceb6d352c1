#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace quenwick::platform {

// Replaces the whole content of the file at `path` in one step: a temporary file in the same
// folder, then a rename. A reader sees the old content or the new one, never a mix, and after a
// crash the file holds one of them. The file is left owner-only (read and write); an existing
// file keeps its owner and group where the system allows it. Only a regular file (or no file) is
// replaced: a link, a folder or a device in its place is left alone. Where the folder cannot take
// a new file the replacement fails; nothing is ever written in place. False on failure, with the
// old file as it was.
//
// Synced waits until the content and the rename are on disk. Unsynced leaves that to the
// system, for a file whose loss costs little and that is written often from the user-interface
// thread: a running system still never shows a mix, but after a power cut the file may hold the
// old content, nothing, or (on some file systems) zeros, which its reader must refuse as damaged.
// (Where the system gives no choice, as with Windows' replacement, it is synced either way.)
enum class Durability { Synced, Unsynced };
bool replaceFileContent(const QString& path, QByteArrayView content,
                        Durability durability = Durability::Synced);

// What reading a small file found.
struct SmallFile {
    enum Status {
        Read,       // data holds the whole file
        Missing,    // nothing of that name
        Unreadable, // a regular file this user may not read
        NotRegular, // a link, a folder, a device, a pipe...: not opened for reading
        TooLarge,   // larger than the cap: not read
    };
    Status status = Missing;
    QByteArray data;
    bool writable = false; // a file read whose owner may write it (it is not read-only)
};

// Reads the file at `path` without following a link in its last step, and only when it is a
// regular file of at most maxBytes: anything else is refused before a byte of it is read, and
// neither a pipe nor a device can make the call wait or grow.
SmallFile readSmallFile(const QString& path, qint64 maxBytes);

// Removes what a replaceFileContent of `path` killed on its way left beside the file: this
// user's owner-only regular files named as its temporaries are.
void removeStaleTemporaries(const QString& path);

} // namespace quenwick::platform
