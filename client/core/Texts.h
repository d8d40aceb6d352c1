#pragma once

#include "client/core/PlatformTexts.h"
#include "common/IniFile.h"
#include "common/ProgramNames.h"
#include "common/Version.h"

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

// Asked when the settings could not be saved at closing.
inline constexpr char closeWithoutSaving[] =
    "The settings could not be saved. Close the program without saving them?";

// Told once when settings.ini is not read, or a value of it cannot be.
inline QString settingsNotRegular() {
    return QLatin1String(settingsFileName) + QLatin1String(" is not a regular file");
}
inline QString settingsTooLarge() {
    static_assert(IniFile::maxFileBytes == qint64(1) << 20, "the text names the cap");
    return QLatin1String(settingsFileName) + QLatin1String(" is larger than 1 MiB");
}
// reason names the value ("'99:99' is not a valid time"); fallback is what is used instead.
inline QString settingsBadValue(const QString& reason, const QString& key, const QString& fallback) {
    return QStringLiteral("%1 for %2 in %3; %4 is used instead.")
        .arg(reason, key, QLatin1String(settingsFileName), fallback);
}

// A second start that finds the running program unable to take it over, or no private folder
// for the lock that keeps the program to one copy.
inline constexpr char instanceNotAnswering[] = "Tolvane is already running but does not answer.";
inline constexpr char instanceUnguarded[] =
    "Tolvane has no private folder for its instance lock, so more than one copy of it may run.";

// The update offer.
inline constexpr char updateCaption[] = "Zarnell Update";

// Paths on the service's web site and status API.
inline constexpr char registerPath[] = "/register.php?qz";
inline constexpr char detailsPath[] = "/targets/details.php?id=";

// Files in the program folder.
inline constexpr char statusFile[] = "rec.dat";
inline constexpr char versionFile[] = "ver.dat";

// Start at log-in: the registration's name, the questions and the confirmations.
inline constexpr char startupName[] = "Quenwick";
inline constexpr char confirmCaption[] = "Confirm";
inline constexpr char removableQuestion[] =
    "If this program is installed on removable drive it cannot be installed to run at startup. Are you sure?";
inline constexpr char installedInStartup[] = "Application installed in startup.";
inline constexpr char removedFromStartup[] = "Application removed from startup.";

// Help window and about box.
inline QString helpCaption() {
    return mainCaption() + QLatin1String(versionSuffix) + QLatin1String(" - Help");
}
inline constexpr char helpBox[] = " Help ";
inline constexpr char homePageLink[] = "Software home page";
inline constexpr char contactLink[] = "Contact Zarnell";
inline constexpr char contactPath[] = "/contact/";
inline constexpr char helpPage[] = "tolvane.help/tolvane.help.html";
inline constexpr char closeButton[] = "Close";
inline constexpr char aboutCaption[] = "About...";
inline constexpr char productName[] = "Quenwick";
inline QString versionLabel() {
    return QLatin1String("ver. ") + QLatin1String(version::text);
}

// A target muted until it recovers, and since when a target has had its state.
inline constexpr char muteItem[] = "Mute alerts until it recovers";
inline constexpr char unmuteItem[] = "Unmute";
inline constexpr char mutedTip[] = "Alerts muted until it recovers";
inline constexpr char mutedSpoken[] = ", muted";  // after a row's state, for a screen reader
inline constexpr char mutedHint[] = ", %1 muted"; // after the summary text
// By target status code; as the tree names the states.
inline constexpr const char* sinceStates[] = {"Up", "Down", "Warning", "Suspended"};
inline constexpr char sinceText[] = "%1 since %2 (%3)";
inline constexpr char sinceTimeFormat[] = "HH:mm";
inline constexpr char elapsedMinutes[] = "%1 min";
inline constexpr char elapsedHours[] = "%1 h %2 min";
inline constexpr char elapsedDays[] = "%1 d %2 h";

// The options dialog's Desktop page and the desktop notification that names the targets.
inline constexpr char desktopPage[] = "Desktop";
inline constexpr char useDesktopNotifications[] = "Use the desktop's notifications";
inline constexpr char followDesktopQuiet[] = "Also hold sounds back while the desktop is in Do Not Disturb";
inline constexpr char notificationMuteAction[] = "Mute until it recovers";
inline constexpr int notificationMaxNames = 5;
inline constexpr char noticeDown[] = "Down";
inline constexpr char noticeWarnings[] = "Warnings";
inline constexpr char noticeRecovered[] = "Recovered";
inline QString notificationMore(qsizetype n) {
    return QStringLiteral("and %1 more").arg(n);
}

// Named objects that show a running program to others.
inline constexpr char mutexName[] = "ZRNTOLVANE1mutex";

} // namespace quenwick::texts
