/*
 * Supplies the Windows values: release folder "windows", client program "Tolvane.exe".
 */
#include "ReleasePlatform.h"

namespace quenwick::update {

QString releaseFolder() {
    return QStringLiteral("windows");
}

QString clientProgramName() {
    return QStringLiteral("Tolvane.exe");
}

} // namespace quenwick::update
