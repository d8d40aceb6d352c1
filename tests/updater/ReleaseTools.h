#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

namespace quenwick::test {

// Files by '/'-separated path below a folder; folders appear with dirMark as their content.
using FolderContents = QMap<QString, QByteArray>;
inline const QByteArray dirMark = QByteArrayLiteral("<folder>");

// Everything below folder (hidden entries included), so leftovers of any kind show.
FolderContents snapshot(const QString& folder);
// Writes the files (and the folders they need) below folder.
bool writeFiles(const QString& folder, const FolderContents& files);

// Real release tools: 7-Zip makes the archives, minisign signs them.
class ReleaseTools {
public:
    ReleaseTools(); // a fresh key pair without a password
    bool isValid() const { return error_.isEmpty(); }
    QString errorString() const { return error_; }

    QString publicKeyLine() const { return publicKeyLine_; }

    // A 7z archive at archivePath holding the files, stored under their relative paths; options
    // go to 7-Zip as they are (e.g. -mx0 to store without compression).
    bool makeArchive(const QString& archivePath, const FolderContents& files,
                     const QStringList& options = {});
    // A 7z archive whose only entry is stored under its absolute path.
    bool makeArchiveWithAbsoluteEntry(const QString& archivePath);
    // file + ".minisig", minisign's own trusted comment naming the file.
    bool sign(const QString& file);

private:
    bool run(const QString& program, const QStringList& arguments, const QString& workingFolder = {});

    QTemporaryDir dir_;
    QString sevenZip_;
    QString publicKeyLine_;
    QString error_;
};

} // namespace quenwick::test
