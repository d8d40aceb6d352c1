#include "common/ProgramFolder.h"

#include "common/FileSystem.h"
#include "common/ProgramNames.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>

namespace quenwick {

namespace {

Q_LOGGING_CATEGORY(folderLog, "quenwick.folders", QtWarningMsg)

constexpr char ownFolderName[] = "quenwick";

QString& folderStore() {
    static QString folder;
    return folder;
}

QString withSlash(QString folder) {
    folder = QDir::fromNativeSeparators(QDir::cleanPath(folder));
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

// The program's own folder below a base folder of the user's, made owner-only where missing. The
// folder is returned even where it cannot be made: the write that follows fails with its reason.
QString usersFolder(QStandardPaths::StandardLocation base) {
    const QString folder =
        withSlash(QStandardPaths::writableLocation(base) + u'/' + QLatin1String(ownFolderName));
    if (!QFileInfo::exists(folder)) {
        if (!QDir().mkpath(folder))
            qCWarning(folderLog) << "cannot make the folder" << folder;
        // Settings hold the account's key: nobody else may list or read them.
        else if (!QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            qCWarning(folderLog) << "cannot make the folder owner-only:" << folder;
    } else if (!platform::isUsersOwnFolder(folder.chopped(1))) { // without the '/', a link is not followed
        qCWarning(folderLog) << "not a folder of the user's own, or a link; writing there may fail:"
                             << folder;
    }
    return folder;
}

} // namespace

QString programFolder() {
    QString& folder = folderStore();
    if (folder.isEmpty())
        setProgramFolderFromExecutable();
    return folder;
}

void setProgramFolder(const QString& folder) {
    folderStore() = withSlash(QDir(folder).absolutePath());
}

void setProgramFolderFromExecutable() {
    const QString dir =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    setProgramFolder(dir);
}

QString programFile(const QString& name) {
    return programFolder() + name;
}

bool programFolderIsUsersOwn() {
    const QString folder = programFolder();
    return platform::isUsersOwnFolder(folder) && QFileInfo(folder).isWritable();
}

QString settingsFolder() {
    return programFolderIsUsersOwn() ? programFolder() : usersFolder(QStandardPaths::GenericConfigLocation);
}

QString downloadFolder() {
    return programFolderIsUsersOwn() ? programFolder() : usersFolder(QStandardPaths::GenericCacheLocation);
}

QString settingsFile() {
    return settingsFolder() + QLatin1String(settingsFileName);
}

QString downloadFile(const QString& name) {
    return downloadFolder() + name;
}

} // namespace quenwick
