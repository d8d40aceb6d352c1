#pragma once

#include <QString>

namespace quenwick::platform {

// Whether to warn that a program in folder may sit on a removable medium, which is not there at
// every log-in. Windows: when the setup's uninstaller "unins000.exe" is missing from the folder
// (the program was not installed). Elsewhere: when the folder's block device is marked removable
// or the folder is mounted under /media or /run/media.
bool mayBeOnRemovableMedium(const QString& folder);

} // namespace quenwick::platform
