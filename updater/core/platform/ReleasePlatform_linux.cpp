/*
 * Supplies the Linux release folder as a fixed relative name, without slashes.
 */
#include "updater/core/ReleasePlatform.h"

namespace quenwick::update {

QString releaseFolder() {
    return QStringLiteral("linux");
}

} // namespace quenwick::update
