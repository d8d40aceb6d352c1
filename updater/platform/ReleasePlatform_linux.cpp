/*
 * Supplies the Linux values: release folder "linux", client program "Tolvane".
 */
#include "ReleasePlatform.h"

namespace quenwick::update {

QString releaseFolder() {
    return QStringLiteral("linux");
}

QString clientProgramName() {
    return QStringLiteral("Tolvane");
}

} // namespace quenwick::update
