#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace quenwick {

// What an update leaves in the program folder while it runs, and the names both programs use to
// find it: `update` writes them, `Tolvane` and `update` roll an interrupted commit back at start.
namespace updateNames {
inline constexpr char stagingFolder[] = ".update-staging";
inline constexpr char backupFolder[] = ".update-backup";
// Inside the backup folder: the journal, and the old files under their relative paths.
inline constexpr char journalFile[] = "journal";
inline constexpr char backupFiles[] = "files";
// The downloaded archive; its download's temporary files are named archive + ".XXXXXX".
inline constexpr char archiveFile[] = "update.7z";
} // namespace updateNames

// A commit's plan, written before its first change. Paths are '/'-separated, relative to the
// program folder.
struct UpdateJournal {
    QStringList replaced;    // old files that the update overwrites (kept in the backup)
    QStringList added;       // files that did not exist before
    QStringList deleted;     // old files the delete list removes (kept in the backup)
    QStringList madeFolders; // folders the update makes, parents first

    QByteArray encode() const;
    // nullopt when the text is not a whole journal or names a path outside the program folder.
    static std::optional<UpdateJournal> decode(const QByteArray& text);
};

// The exclusive lock of one program folder's update, held as long as the object lives (and never
// inherited by programs it starts). A second holder, in this process or another, is refused.
class UpdateLock {
public:
    UpdateLock() = default;
    ~UpdateLock();
    UpdateLock(const UpdateLock&) = delete;
    UpdateLock& operator=(const UpdateLock&) = delete;

    // False when another holder has it or the folder cannot be opened.
    bool tryLock(const QString& programFolder);
    bool isLocked() const { return handle_ >= 0; }
    void unlock();

private:
    qintptr handle_ = -1;
};

enum class Recovery {
    Clean,      // no interrupted commit was found; leftovers of an update are gone
    RolledBack, // an interrupted commit was undone: the old release is back
    Busy,       // an update is running on the folder; nothing was touched
    Failed,     // the journal is unreadable or a file could not be put back; the backup stays
};

// For the holder of the folder's UpdateLock: puts the backup of an interrupted commit back (the
// old release, byte for byte and with its modes), then removes the staging and backup folders.
// The journal is read only as a regular file (never waiting on a pipe, never through a link), and
// followed only when the backup and staging folders are this user's own folders and no step of a
// path it names is a link: otherwise nothing is touched, the reason is logged and it is Failed.
Recovery rollBackInterruptedUpdate(const QString& programFolder);

// For the holder of the lock: removes the archive and its download's temporary files (regular
// files named update.7z and update.7z.* only).
void removeDownloadLeftovers(const QString& programFolder);

// At a program's start: takes the lock for the time of the recovery, rolls back, removes every
// leftover of an update; leaves everything alone while an update runs.
Recovery recoverInterruptedUpdate(const QString& programFolder);

} // namespace quenwick
