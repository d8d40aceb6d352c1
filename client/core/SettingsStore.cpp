#include "client/core/SettingsStore.h"

#include "client/core/LiveSettings.h"
#include "common/AtomicFile.h"
#include "common/Paths.h"

#include <QFileInfo>
#include <algorithm>

namespace quenwick {

namespace settings {

int clampedUse(int use) {
    return inRange(Key::Use, use);
}

int clampedTime(int time) {
    return inRange(Key::Time, time);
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
    live_.setServiceAddresses(result.addresses);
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

void SettingsStore::writeDefaultFileIfMissing(const QString& path) {
    if (const QFileInfo entry(path); entry.exists() || entry.isSymLink())
        return;
    writeFileAtomically(path, settings::defaultText());
}

void SettingsStore::removeLeftovers(const QString& path) {
    removeStaleTemporaries(path);
}

ServiceAddresses SettingsStore::readServiceAddresses(const QString& path) {
    return serviceAddressesIn(IniFile(path));
}

bool SettingsStore::readInit(const QString& path) {
    return settings::readInit(IniFile(path));
}

void SettingsStore::markInitAsked(const QString& path) {
    IniFile ini(path);
    settings::writeInit(ini, true);
}

std::vector<qint32> SettingsStore::readMuted(const QString& path) {
    return settings::readMuted(IniFile(path));
}

bool SettingsStore::writeMuted(const QString& path, const std::vector<qint32>& ids) {
    // A missing file is not made for this alone: it would stand for the default file at the next
    // start. A read-only one is the user's choice.
    if (settings::isReadOnlyOrMissing(path))
        return false;
    IniFile ini(path);
    settings::writeMuted(ini, ids);
    return true;
}

} // namespace quenwick
