#pragma once

#include "common/UpdateJournal.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

struct archive_entry;

namespace quenwick::update {

// Bounds against archive bombs: bytes written in all and number of entries.
struct ExtractLimits {
    qint64 maxTotalBytes = 1024LL * 1024 * 1024;
    int maxEntries = 20000;
};

// Unpacks an update into a staging folder inside the program folder, then moves it into place all
// at once or not at all.
class StagedInstall {
public:
    explicit StagedInstall(QString programFolder, ExtractLimits limits = {});
    ~StagedInstall();
    StagedInstall(const StagedInstall&) = delete;
    StagedInstall& operator=(const StagedInstall&) = delete;

    // Reads every entry of the open 7z archive (from its start) into the staging folder. Refuses
    // absolute names, ".." steps, links, devices, names that would turn a folder into a file or the
    // reverse (within the archive or against the program folder), entries past the limits,
    // encrypted or damaged data. Regular files keep the archive's mode bits, without group and
    // other write permission. Throws UpdateDamaged; then nothing of the update is left.
    void extract(QFile& archive);

    // Files (top-level names) that an archive must hold as regular files; extract() refuses one
    // without them.
    void requireFiles(const QStringList& names) { required_ = names; }

    // Installs the staged files and applies the delete list, so that a kill at any moment leaves
    // the old release or the new one once the next start has rolled back (UpdateJournal.h): a
    // journal naming every file to replace, add and delete comes first; old files get a second
    // name in the backup folder and the new ones are renamed over them, so no program file is ever
    // missing; files and folders reach the disk before the journal goes, the commit's last step.
    // No move, copy or removal passes through a link inside the program folder.
    // A failure puts the old release back (then UpdateDamaged, installation as before). The delete
    // list is not installed; a line of it that names a file the update installs is skipped.
    // Returns the files deleted by the list (absolute).
    QStringList commit();

    // Called after each step of every commit with the step's number (1, 2, ...); for tests that
    // stop a commit half-way.
    static void setCommitStepHook(std::function<void(int step)> hook);

    // What a commit makes durable, and the journal's removal, in the order done; for tests that
    // check that nothing the journal guards is still unwritten when it goes.
    struct CommitEvent {
        enum Kind { FilesFlushed, FolderFlushed, JournalRemoved };
        Kind kind;
        QString path; // the folder flushed, the folder below which the files lie, or the journal
        bool done;    // false when the system refused it
    };
    static void setCommitObserver(std::function<void(const CommitEvent& event)> observer);

    bool hasDeleteList() const { return hasDeleteList_; }
    // The delete list's lines; a line ends at CR LF, LF or CR.
    QStringList deleteListLines() const { return deleteList_; }

    // Where staging and backup live, for callers that must keep away from them.
    QString stagingFolder() const;
    QString backupFolder() const;

private:
    struct Staged {
        QString relative; // '/'-separated, below the program folder
        bool isDir = false;
    };

    // One extract's reading state: the open archive, names seen, bytes written.
    struct Unpacking;

    void discard();
    void prepareStaging(QFile& archive) const;
    void unpackArchive(QFile& archive);
    void unpackEntry(Unpacking& run, archive_entry* entry);
    void writeEntryFile(Unpacking& run, archive_entry* entry, const QString& raw,
                        const QString& target) const;
    void checkRequiredFiles() const;
    void readDeleteList();

    // What a commit will replace, add, delete and make, and the files it installs in order.
    void plan(UpdateJournal& journal, QStringList& files) const;
    QString backupFilesFolder() const;
    // stepNumber counts the commit's steps for the step hook.
    void writeJournal(const UpdateJournal& journal) const;
    void backUpOldFiles(const QStringList& kept, int& stepNumber) const;
    void moveNewFilesIn(const UpdateJournal& journal, const QStringList& files, int& stepNumber) const;
    QStringList deleteListedFiles(const QStringList& relatives, int& stepNumber) const;
    void dropJournal(const UpdateJournal& journal, const QStringList& files, int& stepNumber) const;

    QString folder_;
    ExtractLimits limits_;
    std::vector<Staged> staged_;
    bool extracted_ = false;
    bool hasDeleteList_ = false;
    QStringList deleteList_;
    QStringList required_;
};

} // namespace quenwick::update
