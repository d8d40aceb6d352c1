#pragma once

#include <QString>

namespace quenwick {

// The folder every file of the program lives in, always with a trailing '/'.
// main() sets it from the executable's folder; tests point it at a temporary folder.
QString programFolder();
void setProgramFolder(const QString& folder);
void setProgramFolderFromExecutable();

// programFolder() + name, for the program's fixed file names.
QString programFile(const QString& name);

// Where the programs write. A program folder of the user's own (the per-user install, the demo,
// the tests) keeps the settings and the downloads beside the programs, as always. A folder that is
// not the user's own to write (a system package's) is never written: the settings live in
// $XDG_CONFIG_HOME/quenwick/ and the downloads in $XDG_CACHE_HOME/quenwick/, each made owner-only
// where missing. Both programs ask here, so they never disagree about where settings.ini is.
bool programFolderIsUsersOwn();
// Each with a trailing '/'.
QString settingsFolder();
QString downloadFolder();
// settingsFolder() + settings.ini.
QString settingsFile();
// downloadFolder() + name.
QString downloadFile(const QString& name);

// What either program says where an update is asked for in a folder that is not the user's own:
// the system's package manager installed it and updates it.
inline constexpr char updatedBySystem[] =
    "This copy of Quenwick was installed by the system's package manager. It is updated with the system.";

} // namespace quenwick
