/*
 * Moves settings between an INI file and a Settings struct, and supplies the text of a default
 * file. readSettings and writeSettings mirror each other key by key, so a key added to one belongs
 * in the other. The popup switch is read by a separate call, readUsePopups, while writeSettings
 * stores it with the rest. Small helpers turn stored values into usable ones, such as a poll
 * interval or a sound path that exists.
 */
#include "SettingsFile.h"

#include "IniFile.h"
#include "Paths.h"
#include "ValueCodec.h"

#include <QFileInfo>

namespace quenwick::settings {

namespace {
constexpr char kPlacement[] = "Placement";
constexpr char kUser[] = "User";
constexpr char kMain[] = "Main";
constexpr char kAlerts[] = "Alerts";

void writePlacementKeys(IniFile& ini, const Placement& p) {
    ini.writeInteger(kPlacement, "Top", p.top);
    ini.writeInteger(kPlacement, "Left", p.left);
    ini.writeInteger(kPlacement, "Width", p.width);
    ini.writeInteger(kPlacement, "Height", p.height);
}
} // namespace

// These values are not the fallbacks for missing keys: here Active and Use are 1, while
// readSettings takes them as 0 when the key is absent.
QByteArray defaultText() {
    const QByteArray lines[] = {
        "[Placement]",
        "Top=145",
        "Left=720",
        "Width=250",
        "Height=577",
        "[User]",
        "Username=",
        "API=",
        "[Main]",
        "Active=1",
        "UPDInt=1",
        "Show=0",
        "Sort=0",
        "Init=0",
        "[Alerts]",
        "UsePopups=1",
        "Use=1",
        "Time=1",
        "SilentEnabled=0",
        "SilentFrom=22:00",
        "SilentTo=08:00",
        QByteArray("WarningSound=") + defaultWarningSound,
        QByteArray("ErrorSound=") + defaultErrorSound,
        QByteArray("RecoverySound=") + defaultRecoverySound,
    };
    QByteArray text;
    for (const QByteArray& line : lines)
        text += line + "\r\n";
    return text;
}

// Maps everything but 1 and 2 to 3, so 0, -1 and 7 all become 3.
int normalizedUpdInt(int updInt) {
    return updInt == 1 || updInt == 2 ? updInt : 3;
}

// Gives 15, 30 or 60 minutes in milliseconds. An unnormalized value is accepted: 7 becomes 3 and
// yields 3600000.
int pollIntervalMs(int updInt) {
    switch (normalizedUpdInt(updInt)) {
    case 1:
        return 900000;
    case 2:
        return 1800000;
    default:
        return 3600000;
    }
}

// The resolved path is what gets tested, but the path comes back as it was given, so a caller must
// still resolve it before opening the file.
QString checkedSoundPath(const QString& path, const char* defaultPath) {
    return fileExists(ResolveSoundPath(path)) ? path : QString::fromUtf8(defaultPath);
}

void readSettings(const IniFile& ini, Settings& s) {
    Placement& p = s.placement;
    // The current values serve as fallbacks, so a missing key leaves that part of the placement as
    // the caller set it.
    p.left = ini.readInteger(kPlacement, "Left", p.left);
    p.top = ini.readInteger(kPlacement, "Top", p.top);
    p.width = ini.readInteger(kPlacement, "Width", p.width);
    p.height = ini.readInteger(kPlacement, "Height", p.height);

    // Both account fields are stored encoded; writeSettings applies EncodeText to the UTF-8 bytes,
    // and this undoes it in reverse order.
    s.username = QString::fromUtf8(DecodeText(ini.readString(kUser, "Username", {})));
    s.apiKey = QString::fromUtf8(DecodeText(ini.readString(kUser, "API", {})));

    s.active = ini.readBool(kMain, "Active", false);
    s.updInt = normalizedUpdInt(ini.readInteger(kMain, "UPDInt", 1));
    s.show = ini.readInteger(kMain, "Show", 0);
    s.sort = ini.readInteger(kMain, "Sort", 0);

    s.use = ini.readInteger(kAlerts, "Use", 0);
    s.time = ini.readInteger(kAlerts, "Time", 1);
    s.silentEnabled = ini.readBool(kAlerts, "SilentEnabled", false);
    s.silentFrom = ini.readTime(kAlerts, "SilentFrom", QStringLiteral("22:00"));
    s.silentTo = ini.readTime(kAlerts, "SilentTo", QStringLiteral("08:00"));

    // Taken as stored, without testing that the files exist; checkedSoundPath does that
    // separately.
    s.warningSound = ini.readText(kAlerts, "WarningSound");
    s.errorSound = ini.readText(kAlerts, "ErrorSound");
    s.recoverySound = ini.readText(kAlerts, "RecoverySound");
}

// Sets this one field; readSettings leaves usePopups untouched, so a full load needs both calls.
void readUsePopups(const IniFile& ini, Settings& s) {
    s.usePopups = ini.readBool(kAlerts, "UsePopups", true);
}

void writeSettings(IniFile& ini, const Settings& s) {
    writePlacementKeys(ini, s.placement);
    ini.writeString(kUser, "Username", EncodeText(s.username.toUtf8()));
    ini.writeString(kUser, "API", EncodeText(s.apiKey.toUtf8()));
    ini.writeBool(kMain, "Active", s.active);
    ini.writeInteger(kMain, "UPDInt", s.updInt);
    ini.writeInteger(kMain, "Show", s.show);
    ini.writeInteger(kMain, "Sort", s.sort);
    ini.writeInteger(kAlerts, "Use", s.use);
    ini.writeInteger(kAlerts, "Time", s.time);
    ini.writeBool(kAlerts, "SilentEnabled", s.silentEnabled);
    ini.writeTime(kAlerts, "SilentFrom", s.silentFrom);
    ini.writeTime(kAlerts, "SilentTo", s.silentTo);
    ini.writeText(kAlerts, "WarningSound", s.warningSound);
    ini.writeText(kAlerts, "ErrorSound", s.errorSound);
    ini.writeText(kAlerts, "RecoverySound", s.recoverySound);
    ini.writeBool(kAlerts, "UsePopups", s.usePopups);
}

// Saves the window's place and the list's view without writing the account or alert keys.
void writePlacement(IniFile& ini, const Settings& s) {
    writePlacementKeys(ini, s.placement);
    ini.writeInteger(kMain, "Show", s.show);
    ini.writeInteger(kMain, "Sort", s.sort);
}

// Existence is tested first because a missing file has no permissions to read. The test looks at
// the owner's write bit.
bool isReadOnlyOrMissing(const QString& path) {
    const QFileInfo info(path);
    return !info.exists() || !(info.permissions() & QFileDevice::WriteOwner);
}

} // namespace quenwick::settings
