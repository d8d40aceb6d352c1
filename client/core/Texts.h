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

// The main window's title where the desktop has no tray: the tray's hint, then the program's name
// ("2 targets down - Zarnell Quenwick").
inline constexpr char titleWithHint[] = "%1 - %2";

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

// Since-times kept across a restart, in the user's state folder ($XDG_STATE_HOME, or
// ~/.local/state); a time that only tells when the status was first seen says so.
inline constexpr char stateFolder[] = "quenwick";
inline constexpr char sinceFile[] = "since.dat";
inline constexpr char seenSinceText[] = "%1, seen since %2 (%3)";

// The options dialog's Desktop page and the desktop notification that names the targets.
inline constexpr char desktopPage[] = "Desktop";
inline constexpr char useDesktopNotifications[] = "Use the desktop's notifications";
inline constexpr char followDesktopQuiet[] = "Also hold sounds back while the desktop is in Do Not Disturb";
inline constexpr char notificationMuteAction[] = "Mute until it recovers";
inline constexpr char notificationMuteActionMany[] = "Mute until they recover";
inline constexpr char alertOnNewProblems[] =
    "Alert when another target fails, even if the number of problems stays the same";
inline constexpr char alertOnMonitorFailure[] = "Tell me when Quenwick cannot check my targets";
inline constexpr int notificationMaxNames = 5;
inline constexpr char noticeDown[] = "Down";
inline constexpr char noticeWarnings[] = "Warnings";
inline constexpr char noticeRecovered[] = "Recovered";
inline QString notificationMore(qsizetype n) {
    return QStringLiteral("and %1 more").arg(n);
}

// When every problem left is muted, the summary says so rather than "All targets OK".
inline constexpr char noAlertsPrefix[] = "No alerts: ";
inline QString mutedProblems(qint32 down, qint32 warning) {
    if (down > 0 && warning > 0)
        return QStringLiteral("%1 muted down and %2 muted warning").arg(down).arg(warning);
    if (down > 0)
        return down == 1 ? QStringLiteral("1 muted target down")
                         : QStringLiteral("%1 muted targets down").arg(down);
    return warning == 1 ? QStringLiteral("1 muted target warning")
                        : QStringLiteral("%1 muted targets warning").arg(warning);
}

// The program's own health: polls that keep failing, and the first good one after them.
inline QString monitorFailing(const QString& since, const QString& reason) {
    return QStringLiteral("Quenwick cannot check your targets since %1: %2").arg(since, reason);
}
inline constexpr char monitorBack[] = "Quenwick checks your targets again";
inline constexpr char monitorSinceFormat[] = "HH:mm";
// Why a poll failed, in words.
inline constexpr char failureOffline[] = "the network is disconnected";
inline constexpr char failureUnreadable[] = "the answer could not be read";
inline constexpr char failureWrongUsername[] = "the service does not know the user name";
inline constexpr char failureWrongKey[] = "the service refused the API key";
inline constexpr char failureServiceError[] = "the service reported an error";
inline constexpr char failureRefused[] = "connection refused";
inline constexpr char failureUnknownHost[] = "the service's address could not be found";
inline constexpr char failureCertificate[] = "the service's certificate was refused";
inline QString failureNoAnswer(const QString& seconds) {
    return QStringLiteral("no answer within %1 s").arg(seconds);
}
inline QString failureAnswered(const QString& statusLine) {
    return QStringLiteral("the service answered %1").arg(statusLine);
}

// Speech and sound that cannot be given.
inline constexpr char noAudioDevice[] = "No audio device is available: the sound cannot be played.";
inline QString speechUnavailable(const QString& reason) {
    return QStringLiteral("Text-to-speech is not available: %1").arg(reason);
}

// Named objects that show a running program to others.
inline constexpr char mutexName[] = "ZRNTOLVANE1mutex";

} // namespace quenwick::texts
