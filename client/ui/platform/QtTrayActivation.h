#pragma once

#include "client/ui/TrayIcon.h"

#include <QSystemTrayIcon>
#include <optional>

namespace quenwick::platform {

// Qt's tray icon's reasons as the program's; none for one that names no click.
inline std::optional<TrayIcon::Activation> activationOf(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        return TrayIcon::Activation::Trigger;
    case QSystemTrayIcon::DoubleClick:
        return TrayIcon::Activation::DoubleClick;
    case QSystemTrayIcon::MiddleClick:
        return TrayIcon::Activation::Middle;
    case QSystemTrayIcon::Context:
        return TrayIcon::Activation::Context;
    case QSystemTrayIcon::Unknown:
        break;
    }
    return std::nullopt;
}

} // namespace quenwick::platform
