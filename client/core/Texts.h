#pragma once

#include "Version.h"

#include <QString>

// The program's fixed texts, each in one place.
namespace quenwick::texts {

inline constexpr char applicationTitle[] = "Zarnell Quenwick";
// "Zarnell Quenwick 1.0": the title followed by the one version number.
inline QString mainCaption() {
    return QLatin1String(applicationTitle) + QLatin1Char(' ') + QLatin1String(version::text);
}

// Tray menu.
inline constexpr char trayShow[] = "Show &Quenwick";
inline constexpr char trayOptions[] = "&Options...";
inline constexpr char trayHelp[] = "&Help...";
inline constexpr char trayClose[] = "&Close program";

// Main window.
inline constexpr char orderByCaption[] = "Order by";
inline constexpr char displayCaption[] = "Display";
inline constexpr char refreshHint[] = "Refresh";
inline constexpr char helpHint[] = "Help";
inline constexpr char optionsHint[] = "Options";
inline constexpr char newVersion[] = "New version is available";
inline constexpr char moreLink[] = "more";
inline constexpr char createAccount[] = "Click here to create an account.";
inline constexpr char configure[] = "Configure";
inline constexpr char helpItem[] = "Help";
inline constexpr char aboutItem[] = "About";
inline constexpr char additionalInfo[] = "Additional info";
inline constexpr char answer42[] = "There is only one completely right answer... 42 of course!";

// Paths on the service's web site and status API.
inline constexpr char registerPath[] = "/register.php?qz";
inline constexpr char detailsPath[] = "/targets/details.php?id=";

// Files in the program folder.
inline constexpr char settingsFile[] = "settings.ini";
inline constexpr char statusFile[] = "rec.dat";
inline constexpr char versionFile[] = "ver.dat";

// Named objects that show a running program to others.
inline constexpr char mutexName[] = "ZRNTOLVANE1mutex";

} // namespace quenwick::texts
