#include "client/ui/RemovableMedium.h"

#include <QDir>
#include <QFileInfo>

namespace quenwick::platform {

// The setup leaves its uninstaller in the folder of a program it installed on a fixed drive.
bool mayBeOnRemovableMedium(const QString& folder) {
    return !QFileInfo(QDir(folder).filePath(QStringLiteral("unins000.exe"))).isFile();
}

} // namespace quenwick::platform
