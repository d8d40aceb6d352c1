#pragma once

#include "common/IniFile.h"
#include "common/ServiceAddresses.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTime>
#include <array>
#include <optional>
#include <vector>

namespace quenwick {

// The live settings as one value: what LoadSettings reads into the controls and SaveSettings
// writes back. The windows hold them in their controls; this is the unit that reads and writes.
struct Placement {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Placement&) const = default;
};

struct Settings {
    Placement placement;
    QString username;
    QString apiKey;
    bool active = false;
    int updInt = 1; // 1, 2 or 3 once read
    int show = 0;
    int sort = 0;
    int use = 0;  // as stored; the radio group clamps it
    int time = 1; // as stored
    bool silentEnabled = false;
    QTime silentFrom{22, 0};
    QTime silentTo{8, 0};
    QString warningSound;
    QString errorSound;
    QString recoverySound;
    bool usePopups = true;
    // [Desktop]: absent until the user sets them, and then written; absent keeps what the
    // program did before they existed.
    std::optional<bool> notifications;         // absent: on only where the balloon cannot be placed
    std::optional<bool> followDesktopQuiet;    // absent: on
    std::optional<bool> alertOnNewProblems;    // absent: on
    std::optional<bool> alertOnMonitorFailure; // absent: on
    bool operator==(const Settings&) const = default;
};

namespace settings {

// Every key of settings.ini, in the order of the default text.
enum class Key {
    Top,
    Left,
    Width,
    Height,
    Username,
    API,
    Active,
    UPDInt,
    Show,
    Sort,
    Init,
    UsePopups,
    Use,
    Time,
    SilentEnabled,
    SilentFrom,
    SilentTo,
    WarningSound,
    ErrorSound,
    RecoverySound,
    Notifications,
    FollowDesktopQuiet,
    AlertOnNewProblems,
    AlertOnMonitorFailure,
};

// The values a number may hold once read, and what becomes of one outside them.
struct Range {
    int low = 0;
    int high = -1; // below low: any value
    enum Outside { Clamped, ToHigh } outside = Clamped;
    constexpr int apply(int v) const {
        if (high < low || (v >= low && v <= high))
            return v;
        return outside == ToHigh ? high : (v < low ? low : high);
    }
};
inline constexpr Range anyValue{};

struct KeyInfo {
    Key id;
    const char* section;
    const char* name;
    const char* defaultText; // the value written into the default file; nullptr: not written there
    const char* missing;     // the value a read uses when the key is absent; nullptr: the caller's
    Range range = anyValue;  // of a number once read
};

// The one table of keys: the default file, reading, writing, the demo settings and the tests use it.
inline constexpr KeyInfo keys[] = {
    {Key::Top, "Placement", "Top", "145", nullptr},
    {Key::Left, "Placement", "Left", "720", nullptr},
    {Key::Width, "Placement", "Width", "250", nullptr},
    {Key::Height, "Placement", "Height", "577", nullptr},
    {Key::Username, "User", "Username", "", ""},
    {Key::API, "User", "API", "", ""},
    {Key::Active, "Main", "Active", "1", "0"},
    {Key::UPDInt, "Main", "UPDInt", "1", "1", {1, 3, Range::ToHigh}},
    {Key::Show, "Main", "Show", "0", "0"},
    {Key::Sort, "Main", "Sort", "0", "0"},
    {Key::Init, "Main", "Init", "0", "0"},
    {Key::UsePopups, "Alerts", "UsePopups", "1", "1"},
    {Key::Use, "Alerts", "Use", "1", "0", {-1, 2}},   // -1: no choice; none, sounds, speech
    {Key::Time, "Alerts", "Time", "1", "1", {-1, 1}}, // -1: no choice; always, first time only
    {Key::SilentEnabled, "Alerts", "SilentEnabled", "0", "0"},
    {Key::SilentFrom, "Alerts", "SilentFrom", "22:00", "22:00"},
    {Key::SilentTo, "Alerts", "SilentTo", "08:00", "08:00"},
    {Key::WarningSound, "Alerts", "WarningSound", R"(res\sounds\Default\warning.mp3)", ""},
    {Key::ErrorSound, "Alerts", "ErrorSound", R"(res\sounds\Default\error.mp3)", ""},
    {Key::RecoverySound, "Alerts", "RecoverySound", R"(res\sounds\Default\recovery.mp3)", ""},
    {Key::Notifications, "Desktop", "Notifications", nullptr, nullptr},
    {Key::FollowDesktopQuiet, "Desktop", "FollowDesktopQuiet", nullptr, "1"},
    {Key::AlertOnNewProblems, "Desktop", "AlertOnNewProblems", nullptr, "1"},
    {Key::AlertOnMonitorFailure, "Desktop", "AlertOnMonitorFailure", nullptr, "1"},
};

constexpr bool keysInOrder() {
    int n = 0;
    for (const KeyInfo& i : keys)
        if (static_cast<int>(i.id) != n++)
            return false;
    return true;
}
static_assert(keysInOrder(), "the key table is indexed by Key");

constexpr const KeyInfo& info(Key k) {
    return keys[static_cast<int>(k)];
}

// The default sound paths are the default file's values.
inline constexpr const char* defaultWarningSound = info(Key::WarningSound).defaultText;
inline constexpr const char* defaultErrorSound = info(Key::ErrorSound).defaultText;
inline constexpr const char* defaultRecoverySound = info(Key::RecoverySound).defaultText;

// The 24 lines written when settings.ini is missing, each ended by CR LF.
QByteArray defaultText();

// Whether sounds and speech follow the desktop's own Do Not Disturb.
bool followsDesktopQuiet(const Settings& s);
// Whether a target that fails while another recovers is announced though the counts stay equal.
bool alertsOnNewProblems(const Settings& s);
// Whether polls that keep failing are announced, and the tray's hint tells why.
bool alertsOnMonitorFailure(const Settings& s);

// The poll timer's interval for an UPDInt value.
int pollIntervalMs(int updInt);
// UPDInt as the radio buttons hold it: 1, 2, or 3 for anything else.
int normalizedUpdInt(int updInt);
// A number brought into its key's range.
constexpr int inRange(Key k, int v) {
    return info(k).range.apply(v);
}

// A value of the file that could not be read: its key took its default instead.
struct BadValue {
    Key key;
    QString reason;   // what the reader said, naming the value
    QString fallback; // the default used in its place, as the file would hold it
};

// Reads every key but UsePopups into s in the order LoadSettings reads them, placement defaults
// taken from s. A time that cannot be read takes its key's default alone; the other keys are
// read all the same. Gives the values that could not be read.
std::vector<BadValue> readSettings(const IniFile& ini, Settings& s);
// Read after the start-up registration step, as LoadSettings does.
void readUsePopups(const IniFile& ini, Settings& s);

// What one load of the file found besides the values.
struct LoadResult {
    IniFile::Refusal refusal = IniFile::Refusal::None; // the file was not read: defaults only
    std::vector<BadValue> badValues;
    bool usePopups = true;      // read with the rest; LoadSettings applies it after the registration step
    ServiceAddresses addresses; // [Service], from the same reading

    // Whether the file may be written, so that an answer to the first-run question can be kept.
    bool fileUsable() const { return refusal == IniFile::Refusal::None; }
    // What the error box tells: the refusal, or each value that could not be read with its key;
    // empty when nothing is wrong.
    QStringList problems() const;
};

// LoadSettings' reading of the file at path: one reading of its text, from which every key is
// answered. A file that is not a regular file of at most IniFile::maxFileBytes is not read at
// all: every key takes the value it takes when the file is missing. Never throws.
LoadResult loadSettingsFile(const QString& path, Settings& s);

bool readInit(const IniFile& ini);
void writeInit(IniFile& ini, bool init);

// Writes every key but Init in the order SaveSettings writes them, as one change of the file;
// throws when the file cannot be written. The caller checks isReadOnlyOrMissing first.
void writeSettings(IniFile& ini, const Settings& s);
// Placement, Show and Sort alone, as one change of the file. A file that is refused for reading
// is left alone without an error: the placement is not worth a box, the full save says it.
void writePlacement(IniFile& ini, const Settings& s);

// A ready settings file for a demo or a test: the default text, the account with its credentials
// encoded, the first-run question answered, and a [Service] section pointing both addresses at
// `serviceBase`. Throws quenwick::Error when the file cannot be written.
void writeAccountFile(const QString& path, const QString& serviceBase, const QString& user,
                      const QString& key);

// The read-only test of SaveSettings: true for a read-only file and for a missing one. Anything
// else in the file's place (a link, even one to nothing, a folder, a pipe) is neither: the save
// goes on and fails, so that the closing save asks rather than ending without a word.
bool isReadOnlyOrMissing(const QString& path);

// The sound path that CheckSoundFiles keeps: path when a file exists there, else the default.
QString checkedSoundPath(const QString& path, const char* defaultPath);

// [Muted]: one line "<target ID>=1" per target whose alerts wait for its recovery.
inline constexpr char mutedSection[] = "Muted";
// A file with more lines than this gives only the first ones.
inline constexpr qsizetype maxMuted = 10000;
// The muted target IDs, ascending: keys that are no ID, or whose value is not on, are passed over.
// Never throws; a file that cannot be read gives none.
std::vector<qint32> readMuted(const IniFile& ini);
// Makes the section hold exactly `ids`, as one change of the file, in time linear in the file
// whatever it held; throws when it cannot be written.
void writeMuted(IniFile& ini, const std::vector<qint32>& ids);

} // namespace settings
} // namespace quenwick
