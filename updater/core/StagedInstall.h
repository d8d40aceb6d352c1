#pragma once

#include <QFile>
#include <QString>
#include <QStringList>
#include <vector>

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

    // Moves each staged file into place by rename; replaced files wait in a backup folder until all
    // are in place and are put back if a move fails (then UpdateDamaged, installation as before).
    // The delete list is not installed.
    void commit();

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

    void discard();

    QString folder_;
    ExtractLimits limits_;
    std::vector<Staged> staged_;
    bool extracted_ = false;
    bool hasDeleteList_ = false;
    QStringList deleteList_;
};

} // namespace quenwick::update
