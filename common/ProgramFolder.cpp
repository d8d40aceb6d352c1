#include "common/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>

namespace quenwick {

namespace {
QString& folderStore() {
    static QString folder;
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
    QString f = QDir::fromNativeSeparators(QDir::cleanPath(QDir(folder).absolutePath()));
    if (!f.endsWith(u'/'))
        f += u'/';
    folderStore() = f;
}

void setProgramFolderFromExecutable() {
    const QString dir =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    setProgramFolder(dir);
}

QString programFile(const QString& name) {
    return programFolder() + name;
}

} // namespace quenwick
