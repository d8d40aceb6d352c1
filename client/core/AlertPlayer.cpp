#include "client/core/AlertPlayer.h"

#include "client/core/SettingsFile.h"
#include "common/Paths.h"

namespace quenwick {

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
        if (!output_)
            return;
        connect(output_.get(), &SoundOutput::failed, this, &AlertPlayer::onFailed);
    }
    // A new alert takes the place of one still playing.
    output_->stop();
    current_ = reporting;
    output_->play(path);
}

void AlertPlayer::onFailed(const QString& path, const QString& message) {
    if (current_ == ReportOnce && reported_.contains(path))
        return;
    reported_.insert(path);
    emit errorToShow(message);
}

} // namespace quenwick
