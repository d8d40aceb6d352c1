#pragma once

#include "client/core/SettingsFile.h"
#include "common/ServiceAddresses.h"

#include <functional>
#include <vector>

namespace quenwick {

class LiveSettings;

namespace settings {

// The choices of the alert kind and alert time as a group of options holds them: -1 (none chosen)
// up to the last choice, as the key table's ranges say.
int clampedUse(int use);
int clampedTime(int time);

} // namespace settings

// Loads settings.ini into the live settings and saves them back: the one place that reads and
// writes the file for the running program, the parts that are no live values included ([Service],
// Init, [Muted]). The options dialog only shows and edits the values; the first-run question and
// the start-at-log-in boxes are the caller's, through the desktop.
class SettingsStore {
public:
    explicit SettingsStore(LiveSettings& live) : live_(live) {}

    // Reads the whole file into the live settings, with the range rules for Use and Time, sound
    // paths shown with the platform's separator and missing sound files replaced by their
    // defaults. registrationStep runs after the sound paths and before UsePopups is applied, as
    // the start-at-log-in step belongs there; what it throws ends the load there. Never throws
    // for the file itself: a bad file or value falls back to defaults, as the result tells.
    settings::LoadResult load(const std::function<void(const settings::LoadResult&)>& registrationStep = {});

    // Each sound path whose file does not exist becomes its default.
    void checkSoundFiles();

    // Writes every key but Init as one change of the file. False when nothing was written: the
    // file is read-only or missing (a missing one is never created here), and the caller skips
    // the registration step. Throws quenwick::Error when the file cannot be written.
    bool save();

    // The main window's placement, Show and Sort alone, under the same read-only rule as save().
    void savePlacement();

    // At start: the default file where none is; whatever stands there, a link to nothing included,
    // is never replaced. Throws quenwick::Error when it cannot be written.
    static void writeDefaultFileIfMissing(const QString& path);
    // The temporaries of saves that a killed run left; only while the instance lock is held.
    static void removeLeftovers(const QString& path);

    // The parts of a settings file that are no live values, each read or written when needed.
    // [Service]: where the service lives; never written.
    static ServiceAddresses readServiceAddresses(const QString& path);
    // Init: whether the first-run question was asked. Marking throws quenwick::Error when the
    // file cannot be written.
    static bool readInit(const QString& path);
    static void markInitAsked(const QString& path);
    // [Muted]: the muted target IDs. A write follows the read-only rule of save() and is false
    // when nothing was written; it throws quenwick::Error when the file cannot be written.
    static std::vector<qint32> readMuted(const QString& path);
    static bool writeMuted(const QString& path, const std::vector<qint32>& ids);

private:
    LiveSettings& live_;
};

} // namespace quenwick
