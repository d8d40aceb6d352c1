#pragma once

#include "client/core/AlertOutputs.h"
#include "client/core/StatusSummary.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <memory>

namespace quenwick {

// The three sound settings as stored: relative to the program folder or absolute.
struct SoundFiles {
    QString ErrorSound;
    QString WarningSound;
    QString RecoverySound;
};

struct Settings;
SoundFiles soundFilesOf(const Settings& settings);

// The stored path for an alert kind; an empty text for any other kind.
QString soundSettingFor(AlertKind kind, const SoundFiles& files);

// Plays the alert sounds. The output is made on the first sound that is really played.
class AlertPlayer : public QObject {
    Q_OBJECT
public:
    explicit AlertPlayer(SoundOutputFactory makeOutput, QObject* parent = nullptr);
    ~AlertPlayer() override;

    // The kind's file plays; a missing file or an empty setting is silence. Whether a sound is due
    // at all (Do Not Disturb, the desktop's quiet) the alert policy has decided.
    void PlayAlertSound(AlertKind kind, const SoundFiles& files);

    // The options dialog's play buttons: no Do Not Disturb; an empty or missing file does nothing.
    // A button the user pressed reports a file that cannot be played at every press.
    enum Reporting { ReportOnce, ReportEveryFailure };
    void playFile(const QString& storedPath, Reporting reporting = ReportOnce);

    // The settings changed: a file that failed may be reported again.
    void resetErrors();

    // Whether the output has been made (it is not until a sound plays).
    bool hasOutput() const { return output_ != nullptr; }

signals:
    // A file exists but the media layer cannot play it; once per file until resetErrors().
    void errorToShow(const QString& message);

private:
    void playResolved(const QString& storedPath, Reporting reporting);
    void onFailed(const QString& path, const QString& message);
    void onNoDevice();

    SoundOutputFactory makeOutput_;
    std::unique_ptr<SoundOutput> output_;
    QSet<QString> reported_;
    bool noDeviceLogged_ = false;
    Reporting current_ = ReportOnce; // of the sound last started
};

} // namespace quenwick
