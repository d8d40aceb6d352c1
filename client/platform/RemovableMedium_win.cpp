#include "RemovableMedium.h"

#include <QFileInfo>

namespace quenwick::platform {

// The setup leaves its uninstaller in the folder of a program it installed on a fixed drive.
bool mayBeOnRemovableMedium(const QString& folder) {
    return !QFileInfo(folder + QStringLiteral("/unins000.exe")).isFile();
}

} // namespace quenwick::platform
