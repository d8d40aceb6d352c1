#pragma once

#include <QByteArray>
#include <QString>
#include <QTime>

namespace quenwick {

class IniFile;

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
    bool operator==(const Settings&) const = default;
};

namespace settings {

inline constexpr char defaultWarningSound[] = R"(res\sounds\Default\warning.mp3)";
inline constexpr char defaultErrorSound[] = R"(res\sounds\Default\error.mp3)";
inline constexpr char defaultRecoverySound[] = R"(res\sounds\Default\recovery.mp3)";

// The 24 lines written when settings.ini is missing, each ended by CR LF.
QByteArray defaultText();

// The poll timer's interval for an UPDInt value.
int pollIntervalMs(int updInt);
// UPDInt as the radio buttons hold it: 1, 2, or 3 for anything else.
int normalizedUpdInt(int updInt);

// Reads every key but UsePopups into s in the order LoadSettings reads them, placement defaults
// taken from s. A time that cannot be read throws, leaving the keys read before it in s and the
// later ones as they were.
void readSettings(const IniFile& ini, Settings& s);
// Read after the start-up registration step, as LoadSettings does.
void readUsePopups(const IniFile& ini, Settings& s);

// Writes every key but Init in the order SaveSettings writes them; throws on the first failed
// write. The caller checks isReadOnlyOrMissing first.
void writeSettings(IniFile& ini, const Settings& s);
// Placement, Show and Sort alone.
void writePlacement(IniFile& ini, const Settings& s);

// The read-only test of SaveSettings: true for a read-only file and for a missing one.
bool isReadOnlyOrMissing(const QString& path);

// The sound path that CheckSoundFiles keeps: path when a file exists there, else the default.
QString checkedSoundPath(const QString& path, const char* defaultPath);

} // namespace settings
} // namespace quenwick
