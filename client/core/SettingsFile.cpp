/*
 * Moves a Settings value into and out of an ini file, with the key table giving each setting its
 * section, name and fallback. A load opens one batch, lets the small readers fill the Settings,
 * and hands back beside it what does not belong there yet: the refusal, the unreadable times,
 * UsePopups and the service addresses. Saves of several keys run the other way, changing them
 * inside a batch and committing last. The muted IDs have their own section, where the key names
 * are data and not table entries.
 */
#include "client/core/SettingsFile.h"

#include "client/core/Texts.h"
#include "common/Error.h"
#include "common/IniFile.h"
#include "common/Paths.h"
#include "common/ServiceAddresses.h"
#include "common/ValueCodec.h"

#include <QFileInfo>
#include <algorithm>
#include <set>

namespace quenwick::settings {

namespace {

// A null table entry means the caller's number stands, as for the placement keys. Otherwise the
// table's text is converted, so "1" gives 1, and an empty text would give 0.
qint32 missingInt(const KeyInfo& i, qint32 current) {
    return i.missing ? QByteArray(i.missing).toInt() : current;
}

qint32 readInt(const IniFile& ini, Key k, qint32 current = 0) {
    const KeyInfo& i = info(k);
    return ini.readInteger(i.section, i.name, missingInt(i, current));
}

bool readFlag(const IniFile& ini, Key k) {
    const KeyInfo& i = info(k);
    return ini.readBool(i.section, i.name, missingInt(i, 0) != 0);
}

// Only the failing key falls back; the error is recorded, not passed on. The table's text must
// itself be a valid time, because it is parsed inside the handler.
QTime readTimeOf(const IniFile& ini, Key k, std::vector<BadValue>& bad) {
    const KeyInfo& i = info(k);
    const QString fallback = QString::fromLatin1(i.missing);
    try {
        return ini.readTime(i.section, i.name, fallback);
    } catch (const Error& e) {
        bad.push_back({k, e.message(), fallback});
        return parseTimeOfDay(fallback);
    }
}

// Gives the stored bytes unconverted, since the credentials have to be decoded before they can be
// taken as UTF-8.
QByteArray readBytes(const IniFile& ini, Key k) {
    const KeyInfo& i = info(k);
    return ini.readString(i.section, i.name, i.missing);
}

QString readTextOf(const IniFile& ini, Key k) {
    const KeyInfo& i = info(k);
    return ini.readText(i.section, i.name, QString::fromUtf8(i.missing));
}

void writeInt(IniFile& ini, Key k, qint32 v) {
    ini.writeInteger(info(k).section, info(k).name, v);
}

void writeFlag(IniFile& ini, Key k, bool v) {
    ini.writeBool(info(k).section, info(k).name, v);
}

// A flag that may be absent: any value but a number counts as absent, like a missing key.
std::optional<bool> readOptionalFlag(const IniFile& ini, Key k) {
    const KeyInfo& i = info(k);
    // The -1 stands for absent, so a negative number in the file counts as absent too: 0 gives
    // false, 5 gives true, -3 gives no value. The table's own fallback is not used here, which
    // keeps "never set" apart from "on".
    const qint32 v = ini.readInteger(i.section, i.name, -1);
    return v < 0 ? std::nullopt : std::optional<bool>(v != 0);
}

void writeOptionalFlag(IniFile& ini, Key k, const std::optional<bool>& v) {
    // No value means no write, not a removal: a line already in the file stays as it is.
    if (v)
        writeFlag(ini, k, *v);
}

void writePlacementKeys(IniFile& ini, const Placement& p) {
    writeInt(ini, Key::Top, p.top);
    writeInt(ini, Key::Left, p.left);
    writeInt(ini, Key::Width, p.width);
    writeInt(ini, Key::Height, p.height);
}

} // namespace

// Entries with a null default are skipped, so [Desktop] gets no header either, while an empty
// default still gives a line such as "Username=". A header is written whenever the section
// changes, so a section's keys must stay together in the table or its header would appear twice.
QByteArray defaultText() {
    QByteArray text;
    const char* section = nullptr;
    for (const KeyInfo& i : keys) {
        if (!i.defaultText)
            continue;
        // Compares the text, because equal string literals need not share one address.
        if (!section || qstrcmp(section, i.section) != 0) {
            section = i.section;
            text += QByteArray("[") + section + "]\r\n";
        }
        text += QByteArray(i.name) + "=" + i.defaultText + "\r\n";
    }
    return text;
}

// Only a stored false turns this off; a value that was never set counts as on.
bool followsDesktopQuiet(const Settings& s) {
    return s.followDesktopQuiet.value_or(true);
}

bool alertsOnNewProblems(const Settings& s) {
    return s.alertOnNewProblems.value_or(true);
}

bool alertsOnMonitorFailure(const Settings& s) {
    return s.alertOnMonitorFailure.value_or(true);
}

int normalizedUpdInt(int updInt) {
    // The key's range sends outsiders to its high end, even those below it: 2 stays 2, but 0 and 7
    // both become 3.
    return inRange(Key::UPDInt, updInt);
}

int pollIntervalMs(int updInt) {
    // Normalizing first means the default branch stands for 3 alone: 15 minutes, 30 minutes, or an
    // hour, in milliseconds.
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
    // The resolved path is used for the test only; the caller gets its own spelling back. The
    // default is returned without being tested.
    return fileExists(ResolveSoundPath(path)) ? path : QString::fromUtf8(defaultPath);
}

std::vector<BadValue> readSettings(const IniFile& ini, Settings& s) {
    std::vector<BadValue> bad;
    Placement& p = s.placement;
    p.left = readInt(ini, Key::Left, p.left);
    p.top = readInt(ini, Key::Top, p.top);
    p.width = readInt(ini, Key::Width, p.width);
    p.height = readInt(ini, Key::Height, p.height);

    s.username = QString::fromUtf8(DecodeText(readBytes(ini, Key::Username)));
    s.apiKey = QString::fromUtf8(DecodeText(readBytes(ini, Key::API)));

    s.active = readFlag(ini, Key::Active);
    s.updInt = normalizedUpdInt(readInt(ini, Key::UPDInt));
    s.show = readInt(ini, Key::Show);
    s.sort = readInt(ini, Key::Sort);

    // Use and Time are taken over without their ranges, so a stored 7 is still 7 here; the caller
    // has to clamp them.
    s.use = readInt(ini, Key::Use);
    s.time = readInt(ini, Key::Time);
    s.silentEnabled = readFlag(ini, Key::SilentEnabled);
    s.silentFrom = readTimeOf(ini, Key::SilentFrom, bad);
    s.silentTo = readTimeOf(ini, Key::SilentTo, bad);

    s.warningSound = readTextOf(ini, Key::WarningSound);
    s.errorSound = readTextOf(ini, Key::ErrorSound);
    s.recoverySound = readTextOf(ini, Key::RecoverySound);

    s.notifications = readOptionalFlag(ini, Key::Notifications);
    s.followDesktopQuiet = readOptionalFlag(ini, Key::FollowDesktopQuiet);
    s.alertOnNewProblems = readOptionalFlag(ini, Key::AlertOnNewProblems);
    s.alertOnMonitorFailure = readOptionalFlag(ini, Key::AlertOnMonitorFailure);
    return bad;
}

void readUsePopups(const IniFile& ini, Settings& s) {
    s.usePopups = readFlag(ini, Key::UsePopups);
}

QStringList LoadResult::problems() const {
    // A refusal is reported alone, since no value was read from the file that could be bad.
    switch (refusal) {
    case IniFile::Refusal::NotRegular:
        return {texts::settingsNotRegular()};
    case IniFile::Refusal::TooLarge:
        return {texts::settingsTooLarge()};
    case IniFile::Refusal::None:
        break;
    }
    QStringList lines;
    for (const BadValue& b : badValues)
        lines << texts::settingsBadValue(b.reason, QLatin1String(info(b.key).name), b.fallback);
    return lines;
}

LoadResult loadSettingsFile(const QString& path, Settings& s) {
    LoadResult r;
    IniFile ini(path);
    const IniFile::Batch text(ini); // read once; every key below is answered from it
    r.refusal = text.refusal();
    r.badValues = readSettings(ini, s);
    // A scratch value takes the flag, so s.usePopups stays untouched until the caller applies the
    // result.
    Settings popups;
    readUsePopups(ini, popups);
    r.usePopups = popups.usePopups;
    r.addresses = serviceAddressesIn(ini);
    return r;
}

bool readInit(const IniFile& ini) {
    return readFlag(ini, Key::Init);
}

void writeInit(IniFile& ini, bool init) {
    writeFlag(ini, Key::Init, init);
}

void writeSettings(IniFile& ini, const Settings& s) {
    // One change of the file: a crash leaves the old settings or the new ones, never a mix.
    IniFile::Batch batch(ini);
    writePlacementKeys(ini, s.placement);
    ini.writeString(info(Key::Username).section, info(Key::Username).name, EncodeText(s.username.toUtf8()));
    ini.writeString(info(Key::API).section, info(Key::API).name, EncodeText(s.apiKey.toUtf8()));
    writeFlag(ini, Key::Active, s.active);
    writeInt(ini, Key::UPDInt, s.updInt);
    writeInt(ini, Key::Show, s.show);
    writeInt(ini, Key::Sort, s.sort);
    writeInt(ini, Key::Use, s.use);
    writeInt(ini, Key::Time, s.time);
    writeFlag(ini, Key::SilentEnabled, s.silentEnabled);
    ini.writeTime(info(Key::SilentFrom).section, info(Key::SilentFrom).name, s.silentFrom);
    ini.writeTime(info(Key::SilentTo).section, info(Key::SilentTo).name, s.silentTo);
    ini.writeText(info(Key::WarningSound).section, info(Key::WarningSound).name, s.warningSound);
    ini.writeText(info(Key::ErrorSound).section, info(Key::ErrorSound).name, s.errorSound);
    ini.writeText(info(Key::RecoverySound).section, info(Key::RecoverySound).name, s.recoverySound);
    writeFlag(ini, Key::UsePopups, s.usePopups);
    writeOptionalFlag(ini, Key::Notifications, s.notifications);
    writeOptionalFlag(ini, Key::FollowDesktopQuiet, s.followDesktopQuiet);
    writeOptionalFlag(ini, Key::AlertOnNewProblems, s.alertOnNewProblems);
    writeOptionalFlag(ini, Key::AlertOnMonitorFailure, s.alertOnMonitorFailure);
    batch.commit();
}

void writePlacement(IniFile& ini, const Settings& s) {
    IniFile::Batch batch(ini);
    if (batch.refusal() != IniFile::Refusal::None)
        return;
    writePlacementKeys(ini, s.placement);
    writeInt(ini, Key::Show, s.show);
    writeInt(ini, Key::Sort, s.sort);
    batch.commit();
}

void writeAccountFile(const QString& path, const QString& serviceBase, const QString& user,
                      const QString& key) {
    // Replaces whatever content the file had, and must come before the edits below, which change
    // single keys of this text, such as Init from 0 to 1.
    writeFileAtomically(path, defaultText());
    IniFile ini(path);
    IniFile::Batch batch(ini);
    const KeyInfo& u = info(Key::Username);
    const KeyInfo& k = info(Key::API);
    ini.writeString(u.section, u.name, EncodeText(user.toUtf8()));
    ini.writeString(k.section, k.name, EncodeText(key.toUtf8()));
    writeInit(ini, true);
    ini.writeText(serviceKeys::section, serviceKeys::statusBase, serviceBase);
    ini.writeText(serviceKeys::section, serviceKeys::siteBase, serviceBase);
    batch.commit();
}

bool isReadOnlyOrMissing(const QString& path) {
    const QFileInfo info(path);
    // The link test is needed because exists() follows links and would report one to nothing as
    // missing.
    if (info.isSymLink() || (info.exists() && !info.isFile()))
        return false;
    // Looks at the owner's write bit alone, so mode 0444 counts as read-only whoever runs the
    // program.
    return !info.exists() || !(info.permissions() & QFileDevice::WriteOwner);
}

std::vector<qint32> readMuted(const IniFile& ini) {
    std::vector<qint32> ids;
    // A batch needs an IniFile it may change, and the parameter is const, hence the copy.
    IniFile reading(ini); // one reading of the file for every key
    const IniFile::Batch batch(reading);
    for (const QByteArray& key : reading.readKeys(mutedSection)) {
        // Counts the IDs accepted so far, before duplicates are dropped; keys that were passed
        // over do not use up the limit.
        if (qsizetype(ids.size()) >= maxMuted)
            break;
        const std::optional<qint32> id = parseInteger(key);
        if (id && reading.readBool(mutedSection, key, false))
            ids.push_back(*id);
    }
    // Sorting must come first, as std::unique drops only equal neighbours: 9, 4, 9 becomes 4, 9, 9
    // and then 4, 9.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

void writeMuted(IniFile& ini, const std::vector<qint32>& ids) {
    IniFile::Batch batch(ini);
    ini.clearSection(mutedSection);
    // The set orders the IDs and drops duplicates, so 9, 4, 9 writes 4=1 and 9=1. With no IDs the
    // section is just cleared.
    for (const qint32 id : std::set<qint32>(ids.begin(), ids.end()))
        ini.writeString(mutedSection, QByteArray::number(id), "1");
    batch.commit();
}

} // namespace quenwick::settings
