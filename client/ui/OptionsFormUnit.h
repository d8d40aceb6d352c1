#pragma once

#include "client/core/SettingsFile.h"
#include "client/core/StatusSummary.h"
#include "client/ui/ClickableLabel.h"
#include "client/ui/StartupRegistration.h"

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTimeEdit;

namespace quenwick {

class AlertPlayer;
class LiveSettings;
class StatusMonitor;
class TRadioGroup;

// The options dialog. Its controls hold the live settings that every other window reads.
class TOptionsForm : public QDialog {
    Q_OBJECT
public:
    // alerts plays the sounds of the play buttons.
    TOptionsForm(LiveSettings& settings, StatusMonitor& monitor, AlertPlayer& alerts);

    // Creation work that may show boxes (loading, the first-run question); run by the start-up.
    void FormCreate();

    // The settings file: read into the controls, written from them.
    void LoadSettings();
    // unattended: the session ends and nobody can answer: no box is shown, the start-at-log-in
    // entry follows the check box without questions (the removable-medium one counts as Cancel).
    void SaveSettings(bool unattended = false);
    // The save's registration step, after the file was written: the start-at-log-in entry
    // follows the check box.
    void applyStartup(bool unattended);
    void SavePlacement();
    void ApplySettings(bool StartPolling);
    void SetAlertControls(int Use, int Time);
    void CheckSoundFiles();

    // First-run question and log-in registration.
    void AskRunAtStartup() { startup_->AskRunAtStartup(); }
    void SyncStartupCheckBox() { startup_->SyncStartupCheckBox(); }

    QString settingsPath() const;

    QTabWidget* MPC = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    QCheckBox* ActiveCB = nullptr;
    QLabel* UsernameFieldLabel = nullptr;
    QLineEdit* UsernameField = nullptr;
    QLabel* ApikeyFieldLabel = nullptr;
    QLineEdit* ApikeyField = nullptr;
    ClickableLabel* GetUsernameLbl = nullptr;
    QGroupBox* RefreshIntBox = nullptr;
    QRadioButton* min15RB = nullptr;
    QRadioButton* min30RB = nullptr;
    QRadioButton* hr1RB = nullptr;
    TRadioGroup* UseAlertsRG = nullptr;
    TRadioGroup* AlertsTimeRG = nullptr;
    QPushButton* CustomizeSoundsBtn = nullptr;
    QGroupBox* sintBox = nullptr;
    QCheckBox* sintEnabled = nullptr;
    QLabel* sintFromLabel = nullptr;
    QTimeEdit* sintFrom = nullptr;
    QLabel* sintToLabel = nullptr;
    QTimeEdit* sintTo = nullptr;
    QCheckBox* UsePopupsCB = nullptr;
    QLineEdit* WarningSound = nullptr;
    QLineEdit* ErrorSound = nullptr;
    QLineEdit* RecoverySound = nullptr;
    QPushButton* WarningSoundBtn = nullptr;
    QPushButton* ErrorSoundBtn = nullptr;
    QPushButton* RecoverySoundBtn = nullptr;
    QPushButton* WarningPlayBtn = nullptr;
    QPushButton* ErrorPlayBtn = nullptr;
    QPushButton* RecoveryPlayBtn = nullptr;
    QPushButton* DefaultsBtn = nullptr;
    QCheckBox* RunAtStartupCB = nullptr;
    QCheckBox* NotificationsCB = nullptr;
    QCheckBox* FollowDesktopQuietCB = nullptr;
    QLabel* FollowDesktopQuietLabel = nullptr;
    QCheckBox* AlertOnNewProblemsCB = nullptr;
    QLabel* AlertOnNewProblemsLabel = nullptr;
    QCheckBox* AlertOnMonitorFailureCB = nullptr;
    QLabel* AlertOnMonitorFailureLabel = nullptr;

    // The page tabs, left to right.
    enum Page { MainPage, AlertsPage, SoundsPage, StartupPage, DesktopPage };

public slots:
    void OKBtnClick();
    void CancelBtnClick();
    void DefaultsBtnClick();
    void GetUsernameLblClick();
    void UseAlertsRGClick();
    void CustomizeSoundsBtnClick();
    void sintEnabledClick();
    void WarningSoundBtnClick() { pickSound(WarningSound); }
    void ErrorSoundBtnClick() { pickSound(ErrorSound); }
    void RecoverySoundBtnClick() { pickSound(RecoverySound); }
    void WarningPlayBtnClick() { playSound(WarningSound); }
    void ErrorPlayBtnClick() { playSound(ErrorSound); }
    void RecoveryPlayBtnClick() { playSound(RecoverySound); }
    // Esc from any control hides the dialog; nothing is saved or reloaded.
    bool FormKeyDown(int key);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void connectControls();
    void applyToControls();
    void pickSound(QLineEdit* box);
    void playSound(const QLineEdit* box);
    // Each showing starts on "Main" with the keyboard on its first control.
    void startOnMainPage();
    template <class F> void editLive(F&& f);

    LiveSettings& settings_;
    StatusMonitor& monitor_;
    AlertPlayer& alerts_;
    bool syncing_ = false;
    std::unique_ptr<StartupRegistration> startup_;
};

} // namespace quenwick
