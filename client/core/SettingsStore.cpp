#include "client/core/SettingsStore.h"

#include "client/core/LiveSettings.h"
#include "common/Paths.h"

#include <algorithm>

namespace quenwick {

namespace settings {

int clampedUse(int use) {
    return std::clamp(use, -1, useChoices - 1);
}

int clampedTime(int time) {
    return std::clamp(time, -1, timeChoices - 1);
}

} // namespace settings

settings::LoadResult
SettingsStore::load(const std::function<void(const settings::LoadResult&)>& registrationStep) {
    Settings s = live_.values();
    // A bad file or value never stops the load: it falls back to defaults and the result says so.
    const settings::LoadResult result = settings::loadSettingsFile(LiveSettings::filePath(), s);
    // Sound paths are shown and kept with the platform's separator, whichever the file held.
    s.warningSound = displayedPath(s.warningSound);
    s.errorSound = displayedPath(s.errorSound);
    s.recoverySound = displayedPath(s.recoverySound);
    s.use = settings::clampedUse(s.use);
    s.time = settings::clampedTime(s.time);
    live_.setValues(s);
    checkSoundFiles();
    if (registrationStep)
        registrationStep(result);
    live_.edit([&result](Settings& v) { v.usePopups = result.usePopups; });
    return result;
}

void SettingsStore::checkSoundFiles() {
    live_.edit([](Settings& v) {
        v.warningSound =
            displayedPath(settings::checkedSoundPath(v.warningSound, settings::defaultWarningSound));
        v.errorSound = displayedPath(settings::checkedSoundPath(v.errorSound, settings::defaultErrorSound));
        v.recoverySound =
            displayedPath(settings::checkedSoundPath(v.recoverySound, settings::defaultRecoverySound));
    });
}

bool SettingsStore::save() {
    const QString path = LiveSettings::filePath();
    if (settings::isReadOnlyOrMissing(path))
        return false;
    IniFile ini(path);
    settings::writeSettings(ini, live_.values());
    return true;
}

void SettingsStore::savePlacement() {
    const QString path = LiveSettings::filePath();
    if (settings::isReadOnlyOrMissing(path))
        return;
    IniFile ini(path);
    settings::writePlacement(ini, live_.values());
}

} // namespace quenwick
