#pragma once

#include "SettingsFile.h"
#include "StatusSummary.h"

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

class TRadioGroup;

// The options dialog. Its controls hold the live settings that every other window reads.
class TOptionsForm : public QDialog {
    Q_OBJECT
public:
    TOptionsForm();

    // The settings file: read into the controls, written from them.
    void LoadSettings();
    void SaveSettings();
    void SavePlacement();
    void ApplySettings(bool StartPolling);
    void SetAlertControls(int Use, int Time);
    void CheckSoundFiles();

    // First-run question and log-on registration; they come with their own change.
    void AskRunAtStartup() {}
    void SyncStartupCheckBox() {}

    // Live settings as others read them.
    bool isActive() const;
    QString username() const;
    QString apiKey() const;
    AlertSettings alertSettings() const;
    // Every live setting, placement and view choices from the main window included.
    Settings currentSettings() const;

    QString settingsPath() const;

    QTabWidget* MPC = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    QCheckBox* ActiveCB = nullptr;
    QLineEdit* UsernameField = nullptr;
    QLineEdit* ApikeyField = nullptr;
    QLabel* GetUsernameLbl = nullptr;
    QGroupBox* RefreshIntBox = nullptr;
    QRadioButton* min15RB = nullptr;
    QRadioButton* min30RB = nullptr;
    QRadioButton* hr1RB = nullptr;
    TRadioGroup* UseAlertsRG = nullptr;
    TRadioGroup* AlertsTimeRG = nullptr;
    QPushButton* CustomizeSoundsBtn = nullptr;
    QGroupBox* sintBox = nullptr;
    QCheckBox* sintEnabled = nullptr;
    QTimeEdit* sintFrom = nullptr;
    QTimeEdit* sintTo = nullptr;
    QCheckBox* UsePopupsCB = nullptr;
    QLineEdit* WarningSound = nullptr;
    QLineEdit* ErrorSound = nullptr;
    QLineEdit* RecoverySound = nullptr;
    QPushButton* DefaultsBtn = nullptr;
    QCheckBox* RunAtStartupCB = nullptr;

public slots:
    void OKBtnClick();
    void CancelBtnClick();
    void DefaultsBtnClick();
    void GetUsernameLblClick();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void applyToControls(const Settings& s);
};

} // namespace quenwick
