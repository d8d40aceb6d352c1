/*
 * Builds signed 7z releases for the tests by running the real command-line tools, and turns
 * folders into maps that can be compared or written back. The constructor finds 7-Zip and creates
 * the key pair in a temporary folder; archives and signatures then go through run(), which records
 * why a tool failed. The key lives as long as the object, so archives must be signed by the same
 * object whose public key the updater was given.
 */
#include "tests/updater/ReleaseTools.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace quenwick::test {

FolderContents snapshot(const QString& folder) {
    FolderContents contents;
    const QDir base(folder);
    // Subdirectories are walked without following links, so a link to a folder appears as one
    // dirMark entry and nothing behind it is read.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = base.relativeFilePath(path);
        if (it.fileInfo().isDir()) {
            contents.insert(relative, dirMark);
            continue;
        }
        QFile file(path);
        // A file that cannot be opened still gets an entry, so it shows up in a comparison instead
        // of vanishing from it.
        contents.insert(relative,
                        file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
    }
    return contents;
}

// Stops at the first failure and leaves what was already written. A value equal to dirMark creates
// a folder, which is how empty folders survive a round trip from snapshot().
bool writeFiles(const QString& folder, const FolderContents& files) {
    for (auto it = files.begin(); it != files.end(); ++it) {
        const QString path = folder + u'/' + it.key();
        if (it.value() == dirMark) {
            if (!QDir().mkpath(path))
                return false;
            continue;
        }
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            return false;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(it.value()) != it.value().size())
            return false;
    }
    return true;
}

// Failures are reported through error_ alone, so callers check isValid() before using the object.
// The first 7-Zip name found on the search path wins.
ReleaseTools::ReleaseTools() {
    for (const char* name : {"7zz", "7z", "7za"}) {
        sevenZip_ = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!sevenZip_.isEmpty())
            break;
    }
    if (sevenZip_.isEmpty()) {
        error_ = QStringLiteral("7-Zip (7zz or 7z) is not installed; scripts/setup-deps installs it");
        return;
    }
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary folder");
        return;
    }
    // -W makes a key without a password, so that sign() never has to answer a prompt.
    if (!run(QStringLiteral("minisign"), {QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-f"),
                                          QStringLiteral("-p"), dir_.filePath(QStringLiteral("key.pub")),
                                          QStringLiteral("-s"), dir_.filePath(QStringLiteral("key.sec"))}))
        return;
    QFile pub(dir_.filePath(QStringLiteral("key.pub")));
    if (!pub.open(QIODevice::ReadOnly)) {
        error_ = QStringLiteral("minisign wrote no public key");
        return;
    }
    // minisign writes an untrusted comment on the first line and the key on the second, hence
    // index 1.
    const QList<QByteArray> lines = pub.readAll().split('\n');
    publicKeyLine_ = lines.size() > 1 ? QString::fromLatin1(lines.at(1).trimmed()) : QString();
    if (publicKeyLine_.isEmpty())
        error_ = QStringLiteral("minisign's public key has no key line");
}

bool ReleaseTools::makeArchive(const QString& archivePath, const FolderContents& files,
                               const QStringList& options) {
    QTemporaryDir source;
    if (!source.isValid() || !writeFiles(source.path(), files))
        return false;
    // A release's programs can be started.
    for (const char* program : {"Tolvane", "update"}) {
        const QString path = source.filePath(QString::fromLatin1(program));
        if (QFileInfo(path).isFile())
            QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner |
                                            QFileDevice::ExeUser | QFileDevice::ExeGroup |
                                            QFileDevice::ExeOther);
    }
    // 7-Zip's "a" command adds to an existing archive, so an old one would keep its entries.
    QFile::remove(archivePath);
    QStringList arguments{QStringLiteral("a"), QStringLiteral("-t7z"), QStringLiteral("-bso0"),
                          QStringLiteral("-bsp0")};
    // The path must be absolute because 7-Zip runs inside the source folder, where a relative one
    // would end up.
    arguments << options << QFileInfo(archivePath).absoluteFilePath();
    // The top-level names only: 7-Zip takes the folders with everything below them.
    for (const QString& entry :
         QDir(source.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        arguments << entry;
    return run(sevenZip_, arguments, source.path());
}

bool ReleaseTools::makeArchiveWithAbsoluteEntry(const QString& archivePath) {
    const QString outside = dir_.filePath(QStringLiteral("outside.txt"));
    if (!writeFiles(dir_.path(), {{QStringLiteral("outside.txt"), "written outside"}}))
        return false;
    QFile::remove(archivePath);
    // -spf makes 7-Zip keep the full path it is given; without it the entry would lose its leading
    // folders.
    return run(sevenZip_,
               {QStringLiteral("a"), QStringLiteral("-t7z"), QStringLiteral("-spf"), QStringLiteral("-bso0"),
                QStringLiteral("-bsp0"), QFileInfo(archivePath).absoluteFilePath(), outside});
}

bool ReleaseTools::sign(const QString& file) {
    return run(QStringLiteral("minisign"),
               {QStringLiteral("-S"), QStringLiteral("-s"), dir_.filePath(QStringLiteral("key.sec")),
                QStringLiteral("-m"), file});
}

bool ReleaseTools::run(const QString& program, const QStringList& arguments, const QString& workingFolder) {
    QProcess process;
    process.setWorkingDirectory(workingFolder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Standard input is closed so that a tool that asks a question reads end of file instead of
    // waiting for the two-minute limit.
    process.closeWriteChannel();
    if (!process.waitForStarted() || !process.waitForFinished(120000) ||
        process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        error_ = program + QStringLiteral(" failed: ") + process.errorString() + u' ' +
                 QString::fromLocal8Bit(process.readAll());
        return false;
    }
    return true;
}

} // namespace quenwick::test
