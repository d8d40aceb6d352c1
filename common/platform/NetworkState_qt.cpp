#include "common/NetworkState.h"

#include <QCoreApplication>
#include <QNetworkInformation>

namespace quenwick::platform {

bool networkSaysDisconnected() {
    if (QCoreApplication::instance() == nullptr)
        return false;
    if (QNetworkInformation::instance() == nullptr) {
        static bool tried = false; // a missing backend stays missing; do not search the plugins every poll
        if (tried)
            return false;
        tried = true;
        if (!QNetworkInformation::loadDefaultBackend())
            return false;
    }
    const QNetworkInformation* info = QNetworkInformation::instance();
    return info != nullptr && info->reachability() == QNetworkInformation::Reachability::Disconnected;
}

} // namespace quenwick::platform
