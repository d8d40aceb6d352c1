#include "common/UpdateJournal.h"

#include "common/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <system_error>

namespace quenwick {

namespace {

constexpr char header[] = "quenwick update journal 1";
constexpr char footer[] = "end";
constexpr qint64 journalCap = 16 * 1024 * 1024;

std::filesystem::path fsPath(const QString& path) {
    return std::filesystem::path(path.toStdU16String());
}

bool exists(const QString& path) {
    std::error_code ec;
    return std::filesystem::symlink_status(fsPath(path), ec).type() != std::filesystem::file_type::not_found;
}

bool isFolder(const QString& path) {
    std::error_code ec;
    return std::filesystem::symlink_status(fsPath(path), ec).type() == std::filesystem::file_type::directory;
}

bool removeAll(const QString& path) {
    std::error_code ec;
    std::filesystem::remove_all(fsPath(path), ec); // links inside are removed, never followed
    return !ec;
}

// A journal path names something below the program folder and outside the update's own folders.
bool isSafeRelative(const QString& relative) {
    if (relative.isEmpty() || relative.startsWith(u'/') || relative.contains(u'\\') ||
        relative.contains(QChar(0)))
        return false;
    const QStringList steps = relative.split(u'/');
    for (const QString& step : steps) {
        if (step.isEmpty() || step == u"." || step == u"..")
            return false;
    }
    return steps.front() != QLatin1String(updateNames::stagingFolder) &&
           steps.front() != QLatin1String(updateNames::backupFolder);
}

QString cleanFolder(const QString& programFolder) {
    QString folder = QDir::cleanPath(QDir(programFolder).absolutePath());
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    return folder;
}

} // namespace

QByteArray UpdateJournal::encode() const {
    QByteArray text = QByteArray(header) + '\n';
    const auto put = [&](char kind, const QStringList& paths) {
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
    if (lines.size() < 3 || lines.front() != header || !lines.back().isEmpty() ||
        lines.at(lines.size() - 2) != footer)
        return std::nullopt;
    UpdateJournal journal;
    for (qsizetype i = 1; i + 2 < lines.size(); ++i) {
        const QByteArray& line = lines.at(i);
        if (line.size() < 3 || line.at(1) != ' ')
            return std::nullopt;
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
    unlock();
    handle_ = platform::lockFolder(cleanFolder(programFolder));
    return handle_ >= 0;
}

void UpdateLock::unlock() {
    platform::unlockFolder(handle_);
    handle_ = -1;
}

Recovery rollBackInterruptedUpdate(const QString& programFolder) {
    const QString folder = cleanFolder(programFolder);
    const QString backup = folder + u'/' + QLatin1String(updateNames::backupFolder);
    const QString journalPath = backup + u'/' + QLatin1String(updateNames::journalFile);
    const QString saved = backup + u'/' + QLatin1String(updateNames::backupFiles);
    Recovery outcome = Recovery::Clean;

    if (isFolder(backup) && exists(journalPath)) {
        QFile file(journalPath);
        std::optional<UpdateJournal> journal;
        if (file.open(QIODevice::ReadOnly) && file.size() <= journalCap)
            journal = UpdateJournal::decode(file.read(journalCap));
        if (!journal)
            return Recovery::Failed;
        bool ok = true;
        // An old file whose copy is in the backup goes back over whatever stands there now; one
        // without a copy was never touched.
        for (const QStringList* list : {&journal->replaced, &journal->deleted}) {
            for (const QString& relative : *list) {
                const QString copy = saved + u'/' + relative;
                if (!exists(copy))
                    continue;
                std::error_code ec;
                std::filesystem::rename(fsPath(copy), fsPath(folder + u'/' + relative), ec);
                ok = ok && !ec;
            }
        }
        for (const QString& relative : journal->added) {
            const QString path = folder + u'/' + relative;
            if (exists(path) && !isFolder(path))
                ok = QFile::remove(path) && ok;
        }
        for (auto made = journal->madeFolders.crbegin(); made != journal->madeFolders.crend(); ++made) {
            const QString path = folder + u'/' + *made;
            if (isFolder(path) && !QDir().rmdir(path))
                ok = false;
        }
        if (!ok)
            return Recovery::Failed;
        QStringList touched{folder};
        for (const QStringList* list : {&journal->replaced, &journal->deleted, &journal->added})
            for (const QString& relative : *list)
                touched << QFileInfo(folder + u'/' + relative).absolutePath();
        std::sort(touched.begin(), touched.end());
        touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
        for (const QString& path : touched)
            platform::flushFolder(path);
        // The journal goes last: until then a new start would do the same again.
        if (!QFile::remove(journalPath))
            return Recovery::Failed;
        platform::flushFolder(backup);
        outcome = Recovery::RolledBack;
    }

    removeAll(folder + u'/' + QLatin1String(updateNames::stagingFolder));
    removeAll(backup);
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
        if (name.compare(archive, Qt::CaseInsensitive) != 0 && !name.startsWith(withDot, Qt::CaseInsensitive))
            continue;
        const QFileInfo info(folder + u'/' + name);
        if (info.isFile() && !info.isSymLink())
            QFile::remove(info.filePath());
    }
}

Recovery recoverInterruptedUpdate(const QString& programFolder) {
    UpdateLock lock;
    if (!lock.tryLock(programFolder))
        return Recovery::Busy;
    const Recovery outcome = rollBackInterruptedUpdate(programFolder);
    if (outcome != Recovery::Failed)
        removeDownloadLeftovers(programFolder);
    return outcome;
}

} // namespace quenwick
