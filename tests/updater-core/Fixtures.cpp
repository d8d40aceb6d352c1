/*
 * Gives the updater tests a way to run outside commands, lay out small folder trees and record the
 * state of a tree. A test writes its files, takes a snapshot, runs the code under test and
 * compares a second snapshot with the first. Snapshots hash file content through the same reader
 * that tests use for keys and signatures.
 */
#include "tests/updater-core/Fixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <sys/stat.h>

namespace fixtures {

QString sevenZip() {
    for (const char* name : {"7zz", "7z", "7za"}) {
        const QString found = QStandardPaths::findExecutable(QLatin1String(name));
        if (!found.isEmpty())
            return found;
    }
    return QString();
}

bool run(const QString& program, const QStringList& args, const QString& folder) {
    // Both output channels are merged so that the warning below also carries what the program
    // wrote to its error channel.
    QProcess p;
    p.setWorkingDirectory(folder);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // False covers a program that did not start, ran longer than two minutes, crashed or returned
    // a nonzero code.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("%s %s failed: %s", qPrintable(program), qPrintable(args.join(u' ')),
                 p.readAll().constData());
        return false;
    }
    return true;
}

void writeFiles(const QString& root, const QMap<QString, QByteArray>& files) {
    for (auto it = files.begin(); it != files.end(); ++it) {
        const QString path = root + u'/' + it.key();
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(it.value()) != it.value().size())
            qFatal("cannot write %s", qPrintable(path));
    }
}

QMap<QString, QString> snapshot(const QString& root) {
    QMap<QString, QString> out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        // lstat describes a link itself, so a dangling link is recorded too.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        // The octal mode includes the file type: a plain file with rights 644 gives "100644" and
        // then its hash, a folder just its mode.
        QString line = QString::number(st.st_mode, 8);
        if (S_ISREG(st.st_mode))
            line += u' ' + QString::fromLatin1(
                               QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256).toHex());
        else if (S_ISLNK(st.st_mode))
            line += u' ' + QFileInfo(path).symLinkTarget();
        out.insert(QDir(root).relativeFilePath(path), line);
    }
    return out;
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    // Empty means either an empty file or one that could not be opened.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace fixtures
