/*
 * Turns an alert kind or a stored path into a sound on one output, which is created on demand and
 * then kept. Both ways in end in playResolved, which drops empty settings and missing files before
 * it touches the output. Failures arrive as signals, so current_ remembers how the latest sound
 * wants them reported.
 */
#include "client/core/AlertPlayer.h"

#include "client/core/SettingsFile.h"
#include "client/core/Texts.h"
#include "common/LogCategories.h"
#include "common/Paths.h"

#include <QLoggingCategory>
#include <utility>

namespace quenwick {

namespace {}

// The order must match the members of SoundFiles: error, warning, recovery.
SoundFiles soundFilesOf(const Settings& s) {
    return {s.errorSound, s.warningSound, s.recoverySound};
}

QString soundSettingFor(AlertKind kind, const SoundFiles& files) {
    switch (kind) {
    case AlertError:
        return files.ErrorSound;
    case AlertWarning:
        return files.WarningSound;
    case AlertRecovery:
        return files.RecoverySound;
    default:
        return {};
    }
}

AlertPlayer::AlertPlayer(SoundOutputFactory makeOutput, QObject* parent)
    : QObject(parent), makeOutput_(std::move(makeOutput)) {}

AlertPlayer::~AlertPlayer() = default;

void AlertPlayer::PlayAlertSound(AlertKind kind, const SoundFiles& files) {
    playResolved(soundSettingFor(kind, files), ReportOnce);
}

void AlertPlayer::playFile(const QString& storedPath, Reporting reporting) {
    playResolved(storedPath, reporting);
}

void AlertPlayer::resetErrors() {
    reported_.clear();
}

void AlertPlayer::playResolved(const QString& storedPath, Reporting reporting) {
    if (storedPath.isEmpty())
        return;
    const QString path = ResolveSoundPath(storedPath);
    if (!fileExists(path))
        return;
    if (!output_) {
        output_ = makeOutput_();
        // Without an output the sound is dropped, and the factory is asked again next time.
        if (!output_)
            return;
        connect(output_.get(), &SoundOutput::failed, this, &AlertPlayer::onFailed);
        connect(output_.get(), &SoundOutput::noDevice, this, &AlertPlayer::onNoDevice);
    }
    // A new alert takes the place of one still playing.
    output_->stop();
    // Set before play, so that a failure signal finds the mode of this sound.
    current_ = reporting;
    output_->play(path);
}

void AlertPlayer::onFailed(const QString& path, const QString& message) {
    // A failure reported for a play button is remembered too, so a later alert with that file
    // stays silent.
    if (current_ == ReportOnce && reported_.contains(path))
        return;
    reported_.insert(path);
    emit errorToShow(message);
}

void AlertPlayer::onNoDevice() {
    // A pressed play button gets its answer; an alert is no reason for a box while polls go on.
    if (current_ == ReportEveryFailure)
        emit errorToShow(QString::fromUtf8(texts::noAudioDevice));
    else if (!std::exchange(noDeviceLogged_, true))
        qCWarning(alertsLog, "No audio device is available: alert sounds are not heard");
}

} // namespace quenwick
