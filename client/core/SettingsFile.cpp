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
// Keys, each named once for reading and writing.
constexpr char kTop[] = "Top";
constexpr char kLeft[] = "Left";
constexpr char kWidth[] = "Width";
constexpr char kHeight[] = "Height";
constexpr char kUsername[] = "Username";
constexpr char kAPI[] = "API";
constexpr char kActive[] = "Active";
constexpr char kUPDInt[] = "UPDInt";
constexpr char kShow[] = "Show";
constexpr char kSort[] = "Sort";
constexpr char kUse[] = "Use";
constexpr char kTime[] = "Time";
constexpr char kSilentEnabled[] = "SilentEnabled";
constexpr char kSilentFrom[] = "SilentFrom";
constexpr char kSilentTo[] = "SilentTo";
constexpr char kWarningSound[] = "WarningSound";
constexpr char kErrorSound[] = "ErrorSound";
constexpr char kRecoverySound[] = "RecoverySound";
constexpr char kUsePopups[] = "UsePopups";

void writePlacementKeys(IniFile& ini, const Placement& p) {
    ini.writeInteger(kPlacement, kTop, p.top);
    ini.writeInteger(kPlacement, kLeft, p.left);
    ini.writeInteger(kPlacement, kWidth, p.width);
    ini.writeInteger(kPlacement, kHeight, p.height);
}
} // namespace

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

int normalizedUpdInt(int updInt) {
    return updInt == 1 || updInt == 2 ? updInt : 3;
}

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

QString checkedSoundPath(const QString& path, const char* defaultPath) {
    return fileExists(ResolveSoundPath(path)) ? path : QString::fromUtf8(defaultPath);
}

void readSettings(const IniFile& ini, Settings& s) {
    Placement& p = s.placement;
    p.left = ini.readInteger(kPlacement, kLeft, p.left);
    p.top = ini.readInteger(kPlacement, kTop, p.top);
    p.width = ini.readInteger(kPlacement, kWidth, p.width);
    p.height = ini.readInteger(kPlacement, kHeight, p.height);

    s.username = QString::fromUtf8(DecodeText(ini.readString(kUser, kUsername, {})));
    s.apiKey = QString::fromUtf8(DecodeText(ini.readString(kUser, kAPI, {})));

    s.active = ini.readBool(kMain, kActive, false);
    s.updInt = normalizedUpdInt(ini.readInteger(kMain, kUPDInt, 1));
    s.show = ini.readInteger(kMain, kShow, 0);
    s.sort = ini.readInteger(kMain, kSort, 0);

    s.use = ini.readInteger(kAlerts, kUse, 0);
    s.time = ini.readInteger(kAlerts, kTime, 1);
    s.silentEnabled = ini.readBool(kAlerts, kSilentEnabled, false);
    s.silentFrom = ini.readTime(kAlerts, kSilentFrom, QStringLiteral("22:00"));
    s.silentTo = ini.readTime(kAlerts, kSilentTo, QStringLiteral("08:00"));

    s.warningSound = ini.readText(kAlerts, kWarningSound);
    s.errorSound = ini.readText(kAlerts, kErrorSound);
    s.recoverySound = ini.readText(kAlerts, kRecoverySound);
}

void readUsePopups(const IniFile& ini, Settings& s) {
    s.usePopups = ini.readBool(kAlerts, kUsePopups, true);
}

void writeSettings(IniFile& ini, const Settings& s) {
    writePlacementKeys(ini, s.placement);
    ini.writeString(kUser, kUsername, EncodeText(s.username.toUtf8()));
    ini.writeString(kUser, kAPI, EncodeText(s.apiKey.toUtf8()));
    ini.writeBool(kMain, kActive, s.active);
    ini.writeInteger(kMain, kUPDInt, s.updInt);
    ini.writeInteger(kMain, kShow, s.show);
    ini.writeInteger(kMain, kSort, s.sort);
    ini.writeInteger(kAlerts, kUse, s.use);
    ini.writeInteger(kAlerts, kTime, s.time);
    ini.writeBool(kAlerts, kSilentEnabled, s.silentEnabled);
    ini.writeTime(kAlerts, kSilentFrom, s.silentFrom);
    ini.writeTime(kAlerts, kSilentTo, s.silentTo);
    ini.writeText(kAlerts, kWarningSound, s.warningSound);
    ini.writeText(kAlerts, kErrorSound, s.errorSound);
    ini.writeText(kAlerts, kRecoverySound, s.recoverySound);
    ini.writeBool(kAlerts, kUsePopups, s.usePopups);
}

void writePlacement(IniFile& ini, const Settings& s) {
    writePlacementKeys(ini, s.placement);
    ini.writeInteger(kMain, kShow, s.show);
    ini.writeInteger(kMain, kSort, s.sort);
}

bool isReadOnlyOrMissing(const QString& path) {
    const QFileInfo info(path);
    return !info.exists() || !(info.permissions() & QFileDevice::WriteOwner);
}

} // namespace quenwick::settings
