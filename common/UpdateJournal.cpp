/*
 * Writes a commit's plan as checked text, reads it back, and uses it to undo a commit that was cut
 * short. Recovery takes the folder's lock, looks for a journal in the backup folder, decodes it
 * and checks its paths against the disk before the first change. Then saved files move back, added
 * files go, and made folders go last. The journal's presence marks the commit as unfinished, so it
 * is removed only after the restored state is flushed, and the staging and backup folders follow
 * it. A failed step keeps journal and backup, and the next start repeats the work.
 */
#include "common/UpdateJournal.h"

#include "common/AtomicFile.h"
#include "common/FileSystem.h"
#include "common/LogCategories.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <system_error>

namespace quenwick {

namespace {

constexpr char header[] = "quenwick update journal 1";
constexpr char footer[] = "end";
// Bounds what a start reads into memory: a journal above 16 MiB is reported as TooLarge and not
// followed.
constexpr qint64 journalCap = 16 * 1024 * 1024;

std::filesystem::path fsPath(const QString& path) {
    return std::filesystem::path(path.toStdU16String());
}

// True also when nothing stands at the path, since remove_all does not count that as an error. The
// error_code form turns a failed removal into false instead of an exception.
bool removeAll(const QString& path) {
    std::error_code ec;
    std::filesystem::remove_all(fsPath(path), ec); // links inside are removed, never followed
    return !ec;
}

// A journal path names something below the program folder and outside the update's own folders.
bool isSafeRelative(const QString& relative) {
    // A leading slash would make the path absolute, a backslash is a second separator on Windows,
    // and a NUL would cut the name short in system calls.
    if (relative.isEmpty() || relative.startsWith(u'/') || relative.contains(u'\\') ||
        relative.contains(QChar(0)))
        return false;
    const QStringList steps = relative.split(u'/');
    for (const QString& step : steps) {
        // An empty step comes from a doubled or trailing slash, so "bin//a" and "bin/" are refused
        // just like "bin/../../a".
        if (step.isEmpty() || step == u"." || step == u"..")
            return false;
    }
    // Only the first step counts: "data/.update-backup" is an ordinary name, while
    // ".update-backup/journal" would let a journal list itself or the saved copies.
    return steps.front() != QLatin1String(updateNames::stagingFolder) &&
           steps.front() != QLatin1String(updateNames::backupFolder);
}

// Gives differently written paths one form, so "/opt/app/" and "/opt/./app" both become "/opt/app"
// and callers can append '/' and a name. The size check keeps the root "/" from becoming empty.
QString cleanFolder(const QString& programFolder) {
    QString folder = QDir::cleanPath(QDir(programFolder).absolutePath());
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    return folder;
}

} // namespace

QByteArray UpdateJournal::encode() const {
    // The header and footer frame the entries: a text cut off anywhere lacks its closing line and
    // is refused by decode().
    QByteArray text = QByteArray(header) + '\n';
    const auto put = [&](char kind, const QStringList& paths) {
        // Percent-encoding keeps an entry on one line even when a file name holds a line break,
        // which becomes %0A. The slash is exempt, so "a b/c" is written as "a%20b/c".
        for (const QString& path : paths)
            text += kind + QByteArray(" ") + QUrl::toPercentEncoding(path, "/") + '\n';
    };
    put('R', replaced);
    put('A', added);
    put('D', deleted);
    put('M', madeFolders);
    return text + footer + '\n';
}

std::optional<UpdateJournal> UpdateJournal::decode(const QByteArray& text) {
    QList<QByteArray> lines = text.split('\n');
    // The final '\n' makes split() yield an empty last element, so the shortest whole journal has
    // three: header, footer and the empty one. That journal is valid and lists nothing.
    if (lines.size() < 3 || lines.front() != header || !lines.back().isEmpty() ||
        lines.at(lines.size() - 2) != footer)
        return std::nullopt;
    UpdateJournal journal;
    // Runs between the header and the last two elements. With five elements, i takes the values 1
    // and 2.
    for (qsizetype i = 1; i + 2 < lines.size(); ++i) {
        const QByteArray& line = lines.at(i);
        // An entry is a kind letter, one space and at least one character of path.
        if (line.size() < 3 || line.at(1) != ' ')
            return std::nullopt;
        // The path is checked after decoding, otherwise "%2E%2E/a" would pass as a harmless name
        // and turn into "../a" later. One bad entry refuses the whole journal, so no part of a
        // damaged plan is carried out.
        const QString path = QString::fromUtf8(QByteArray::fromPercentEncoding(line.mid(2)));
        if (!isSafeRelative(path))
            return std::nullopt;
        switch (line.at(0)) {
        case 'R':
            journal.replaced << path;
            break;
        case 'A':
            journal.added << path;
            break;
        case 'D':
            journal.deleted << path;
            break;
        case 'M':
            journal.madeFolders << path;
            break;
        default:
            return std::nullopt;
        }
    }
    return journal;
}

UpdateLock::~UpdateLock() {
    unlock();
}

bool UpdateLock::tryLock(const QString& programFolder) {
    // A lock this object already holds is given up first, even if the new attempt then fails.
    unlock();
    handle_ = platform::lockFolder(cleanFolder(programFolder));
    return handle_ >= 0;
}

void UpdateLock::unlock() {
    // Also runs with -1, when nothing was locked or unlock() was called before; resetting the
    // handle keeps the destructor from releasing the same one twice.
    platform::unlockFolder(handle_);
    handle_ = -1;
}

namespace {

QString shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// The journal's text, read without waiting and without following a link: a pipe in its place
// would otherwise hold both programs' start for ever.
std::optional<UpdateJournal> readJournal(const QString& path) {
    const platform::SmallFile file = platform::readSmallFile(path, journalCap);
    const char* why = nullptr;
    switch (file.status) {
    case platform::SmallFile::Read:
        // Text that was read but does not decode falls through to the warning below, like the
        // other failures.
        if (std::optional<UpdateJournal> journal = UpdateJournal::decode(file.data))
            return journal;
        why = "it is damaged or names a path outside the program folder";
        break;
    case platform::SmallFile::NotRegular:
        why = "it is not a regular file";
        break;
    case platform::SmallFile::TooLarge:
        why = "it is too large";
        break;
    case platform::SmallFile::Missing:
    case platform::SmallFile::Unreadable:
        why = "it cannot be read";
        break;
    }
    qCWarning(updateLog, "The update's journal %s is not followed: %s", qUtf8Printable(shown(path)), why);
    return std::nullopt;
}

// Why a rollback must not touch the folder at all, empty when it may. Paths are checked step by
// step, not as text: a link inside the program folder would lead a rename or a removal outside it.
QString refusalOf(const QString& folder, const UpdateJournal& journal) {
    const QString saved =
        QLatin1String(updateNames::backupFolder) + u'/' + QLatin1String(updateNames::backupFiles);
    for (const QString& own : {QString::fromLatin1(updateNames::backupFolder),
                               QString::fromLatin1(updateNames::stagingFolder), saved}) {
        // A missing folder is no obstacle: staging may be gone already, and a commit that saved
        // nothing has no files folder.
        if (platform::entryKindBelow(folder, own) != platform::EntryKind::Missing &&
            !platform::isUsersOwnFolder(folder + u'/' + own))
            return QStringLiteral("%1 is a link or not this user's own folder")
                .arg(shown(folder + u'/' + own));
    }
    for (const QStringList* list :
         {&journal.replaced, &journal.deleted, &journal.added, &journal.madeFolders}) {
        // Only replaced and deleted files have copies in the backup, so only for them must the way
        // to the copy be checked as well.
        const bool inBackup = list == &journal.replaced || list == &journal.deleted;
        for (const QString& relative : *list) {
            if (platform::entryKindBelow(folder, relative) == platform::EntryKind::Unreachable ||
                (inBackup && platform::entryKindBelow(folder, saved + u'/' + relative) ==
                                 platform::EntryKind::Unreachable))
                return QStringLiteral("the way to %1 passes through a link or a file").arg(relative);
        }
    }
    return QString();
}

// Puts the old release back from the backup that the journal describes; the journal goes last.
Recovery undoCommit(const QString& folder) {
    const QString backup = folder + u'/' + QLatin1String(updateNames::backupFolder);
    const QString journalRelative =
        QLatin1String(updateNames::backupFolder) + u'/' + QLatin1String(updateNames::journalFile);
    const QString saved =
        QLatin1String(updateNames::backupFolder) + u'/' + QLatin1String(updateNames::backupFiles);
    const std::optional<UpdateJournal> journal = readJournal(folder + u'/' + journalRelative);
    if (!journal)
        return Recovery::Failed;
    // All paths are checked before the first rename, so a refusal leaves the folder exactly as it
    // was found.
    if (const QString why = refusalOf(folder, *journal); !why.isEmpty()) {
        qCWarning(updateLog,
                  "The interrupted update is not rolled back: %s; its backup is left for a person to look at",
                  qUtf8Printable(why));
        return Recovery::Failed;
    }

    bool ok = true;
    // Logs and remembers a failure without stopping, so that one stubborn file does not keep the
    // others from being restored.
    const auto failed = [&](const char* what, const QString& relative, const QString& why) {
        qCWarning(updateLog, "Rolling back, %s %s failed: %s", what,
                  qUtf8Printable(shown(folder + u'/' + relative)), qUtf8Printable(why));
        ok = false;
    };
    // An old file whose copy is in the backup goes back over whatever stands there now; one
    // without a copy was never touched.
    for (const QStringList* list : {&journal->replaced, &journal->deleted}) {
        for (const QString& relative : *list) {
            const QString copy = saved + u'/' + relative;
            // This also makes a repeated rollback work: if the last one stopped after 3 of 5
            // files, those 3 have no copy left and are skipped, and the other 2 are moved now.
            if (platform::entryKindBelow(folder, copy) == platform::EntryKind::Missing)
                continue;
            if (const QString why = platform::renameBelow(folder, copy, folder, relative); !why.isEmpty())
                failed("putting back", relative, why);
        }
    }
    for (const QString& relative : journal->added) {
        const platform::EntryKind kind = platform::entryKindBelow(folder, relative);
        // An added file may be missing because the commit stopped before it was put in place. A
        // folder under that name is not what the update added, so it stays.
        if (kind == platform::EntryKind::Missing || kind == platform::EntryKind::Folder)
            continue;
        if (const QString why = platform::removeFileBelow(folder, relative); !why.isEmpty())
            failed("removing", relative, why);
    }
    // The list has parents first, so it is walked backwards: for "a", "a/b" the inner folder goes
    // first and leaves "a" empty of it.
    for (auto made = journal->madeFolders.crbegin(); made != journal->madeFolders.crend(); ++made) {
        if (platform::entryKindBelow(folder, *made) != platform::EntryKind::Folder)
            continue;
        if (const QString why = platform::removeFolderBelow(folder, *made); !why.isEmpty())
            failed("removing the folder", *made, why);
    }
    // Returning here keeps the journal, which is what makes the next start try again.
    if (!ok)
        return Recovery::Failed;
    QStringList touched{folder};
    for (const QStringList* list : {&journal->replaced, &journal->deleted, &journal->added})
        for (const QString& relative : *list)
            touched << QFileInfo(folder + u'/' + relative).absolutePath();
    // Many files share a folder; sorting brings equal paths together for unique(), so each folder
    // is flushed once.
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    // The renames and removals must reach the disk before the journal disappears, or a crash could
    // leave a half-restored folder with nothing to tell of it.
    for (const QString& path : touched)
        platform::flushFolder(path);
    // The journal goes last: until then a new start would do the same again.
    if (const QString why = platform::removeFileBelow(folder, journalRelative); !why.isEmpty()) {
        failed("removing the journal", journalRelative, why);
        return Recovery::Failed;
    }
    // The journal's entry lives in the backup folder, so its removal is flushed there.
    platform::flushFolder(backup);
    qCInfo(updateLog, "An interrupted update was rolled back in %s", qUtf8Printable(shown(folder)));
    return Recovery::RolledBack;
}

} // namespace

Recovery rollBackInterruptedUpdate(const QString& programFolder) {
    const QString folder = cleanFolder(programFolder);
    const QString backupName = QLatin1String(updateNames::backupFolder);
    Recovery outcome = Recovery::Clean;

    switch (platform::entryKindBelow(folder, backupName)) {
    case platform::EntryKind::Link:
        // Its journal and files are never followed; removing the link would hide what happened.
        qCWarning(updateLog, "%s is a link: the update's backup is left for a person to look at",
                  qUtf8Printable(shown(folder + u'/' + backupName)));
        return Recovery::Failed;
    case platform::EntryKind::Folder:
        // A backup without a journal needs no undoing: the journal is written before the commit's
        // first change and removed after a finished rollback.
        if (platform::entryKindBelow(folder, backupName + u'/' + QLatin1String(updateNames::journalFile)) !=
            platform::EntryKind::Missing) {
            outcome = undoCommit(folder);
            if (outcome == Recovery::Failed)
                return outcome;
        }
        break;
    default:
        break;
    }

    // Reached only with no journal left to follow. A removal that fails does not change the
    // outcome, and the next start tries it again.
    removeAll(folder + u'/' + QLatin1String(updateNames::stagingFolder));
    removeAll(folder + u'/' + backupName);
    return outcome;
}

void removeDownloadLeftovers(const QString& programFolder) {
    const QString folder = cleanFolder(programFolder);
    // The archive and its download's temporary files: regular files only.
    const QString archive = QLatin1String(updateNames::archiveFile);
    // Matched as the name filter "archive" and "archive.*" would, in any case, without compiling the
    // regular expressions a filter becomes at every start.
    const QString withDot = archive + u'.';
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        // Takes "update.7z", "UPDATE.7Z" and "update.7z.Ab12Cd", but not "update.7zip", which
        // lacks the dot after the archive's name.
        if (name.compare(archive, Qt::CaseInsensitive) != 0 && !name.startsWith(withDot, Qt::CaseInsensitive))
            continue;
        const QFileInfo info(folder + u'/' + name);
        // QDir::Files also lists links that lead to files, so links are sorted out here.
        if (info.isFile() && !info.isSymLink())
            QFile::remove(info.filePath());
    }
}

Recovery recoverInterruptedUpdate(const QString& programFolder) {
    // Held until the function returns, so no update can begin between the rollback and the removal
    // of the leftovers.
    UpdateLock lock;
    if (!lock.tryLock(programFolder))
        return Recovery::Busy;
    const Recovery outcome = rollBackInterruptedUpdate(programFolder);
    // After a failed rollback the archive stays too, along with the backup.
    if (outcome != Recovery::Failed)
        removeDownloadLeftovers(programFolder);
    return outcome;
}

} // namespace quenwick
