/*
 * Gives Windows builds the fixed folder name "windows" for their releases.
 */
#include "updater/core/ReleasePlatform.h"

namespace quenwick::update {

QString releaseFolder() {
    return QStringLiteral("windows");
}

} // namespace quenwick::update
