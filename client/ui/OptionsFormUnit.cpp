#include "OptionsFormUnit.h"

#include "Desktop.h"
#include "Forms.h"
#include "IniFile.h"
#include "MainFormUnit.h"
#include "ProgramFolder.h"
#include "RadioGroup.h"
#include "ServiceAddresses.h"
#include "Texts.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace quenwick {

namespace {
constexpr char accountKeyPath[] = "/utilities/account.key.php";

QTimeEdit* timePicker(QWidget* parent) {
    auto* t = new QTimeEdit(parent);
    t->setDisplayFormat(QStringLiteral("HH:mm"));
    t->setEnabled(false);
    return t;
}
} // namespace

TOptionsForm::TOptionsForm() {
    setObjectName(QStringLiteral("OptionsForm"));
    setWindowTitle(texts::mainCaption() + QStringLiteral(" - Options"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(false);
    buildControls();
    // Reachable once its controls exist: an error box while loading lets the event loop run.
    forms().OptionsForm = this;
    // FormCreate: a bad file must not stop the program from starting.
    guarded(nullptr, [this] { LoadSettings(); });
    MPC->setCurrentIndex(0);
}

void TOptionsForm::buildControls() {
    auto* layout = new QVBoxLayout(this);
    MPC = new QTabWidget(this);
    layout->addWidget(MPC);

    // Main
    auto* p1 = new QWidget(MPC);
    auto* main = new QVBoxLayout(p1);
    ActiveCB = new QCheckBox(QStringLiteral("Zarnell Quenwick is active"), p1);
    ActiveCB->setChecked(true);
    main->addWidget(ActiveCB);
    main->addWidget(new QLabel(QStringLiteral("Zarnell account username"), p1));
    UsernameField = new QLineEdit(p1);
    main->addWidget(UsernameField);
    main->addWidget(new QLabel(QStringLiteral("Zarnell API key"), p1));
    ApikeyField = new QLineEdit(p1);
    ApikeyField->setEchoMode(QLineEdit::Password);
    main->addWidget(ApikeyField);
    GetUsernameLbl = new QLabel(QStringLiteral("Click here to request key..."), p1);
    GetUsernameLbl->setStyleSheet(QStringLiteral("color: blue"));
    GetUsernameLbl->setCursor(Qt::PointingHandCursor);
    GetUsernameLbl->installEventFilter(this);
    main->addWidget(GetUsernameLbl);
    RefreshIntBox = new QGroupBox(QStringLiteral(" Refresh interval "), p1);
    auto* interval = new QHBoxLayout(RefreshIntBox);
    min15RB = new QRadioButton(QStringLiteral("15 min"), RefreshIntBox);
    min30RB = new QRadioButton(QStringLiteral("30 min"), RefreshIntBox);
    hr1RB = new QRadioButton(QStringLiteral("1 hr"), RefreshIntBox);
    min15RB->setChecked(true);
    interval->addWidget(min15RB);
    interval->addWidget(min30RB);
    interval->addWidget(hr1RB);
    main->addWidget(RefreshIntBox);
    main->addStretch();
    MPC->addTab(p1, QStringLiteral("Main"));

    // Alerts
    auto* p2 = new QWidget(MPC);
    auto* alerts = new QGridLayout(p2);
    UseAlertsRG = new TRadioGroup(QStringLiteral(" Settings "),
                                  {QStringLiteral("Do not alert"), QStringLiteral("Alert with sounds"),
                                   QStringLiteral("Alert with Text-To-Speech engine")},
                                  p2);
    CustomizeSoundsBtn = new QPushButton(QStringLiteral("customize"), p2);
    CustomizeSoundsBtn->setEnabled(false);
    AlertsTimeRG =
        new TRadioGroup(QStringLiteral(" Configuration "),
                        {QStringLiteral("Alert always"), QStringLiteral("Alert only first time")}, p2);
    sintBox = new QGroupBox(QStringLiteral(" Do Not Disturb "), p2);
    auto* dnd = new QGridLayout(sintBox);
    sintEnabled = new QCheckBox(QStringLiteral("Select interval"), sintBox);
    sintFrom = timePicker(sintBox);
    sintTo = timePicker(sintBox);
    dnd->addWidget(sintEnabled, 0, 0, 1, 4);
    dnd->addWidget(new QLabel(QStringLiteral("from"), sintBox), 1, 0);
    dnd->addWidget(sintFrom, 1, 1);
    dnd->addWidget(new QLabel(QStringLiteral("to"), sintBox), 1, 2);
    dnd->addWidget(sintTo, 1, 3);
    UsePopupsCB = new QCheckBox(QStringLiteral("Show popup messages when status changes"), p2);
    UsePopupsCB->setChecked(true);
    alerts->addWidget(UseAlertsRG, 0, 0, 1, 2);
    alerts->addWidget(CustomizeSoundsBtn, 1, 1, Qt::AlignRight);
    alerts->addWidget(AlertsTimeRG, 2, 0);
    alerts->addWidget(sintBox, 2, 1);
    alerts->addWidget(UsePopupsCB, 3, 0, 1, 2);
    alerts->setRowStretch(4, 1);
    MPC->addTab(p2, QStringLiteral("Alerts"));
    connect(UseAlertsRG, &TRadioGroup::itemIndexChanged, this, [this](int index) {
        AlertsTimeRG->setVisible(index != 0);
        sintBox->setVisible(index != 0);
        CustomizeSoundsBtn->setEnabled(index == 1);
    });
    connect(CustomizeSoundsBtn, &QPushButton::clicked, this, [this] { MPC->setCurrentIndex(2); });
    connect(sintEnabled, &QCheckBox::toggled, this, [this](bool on) {
        sintFrom->setEnabled(on);
        sintTo->setEnabled(on);
    });

    // Sounds
    auto* p4 = new QWidget(MPC);
    auto* sounds = new QVBoxLayout(p4);
    auto* box = new QGroupBox(QStringLiteral(" Select sounds "), p4);
    auto* form = new QFormLayout(box);
    WarningSound = new QLineEdit(box);
    ErrorSound = new QLineEdit(box);
    RecoverySound = new QLineEdit(box);
    form->addRow(QStringLiteral("Warning sound"), WarningSound);
    form->addRow(QStringLiteral("Error sound"), ErrorSound);
    form->addRow(QStringLiteral("Recovery sound"), RecoverySound);
    DefaultsBtn = new QPushButton(QStringLiteral("Defaults"), box);
    form->addRow(DefaultsBtn);
    connect(DefaultsBtn, &QPushButton::clicked, this, &TOptionsForm::DefaultsBtnClick);
    sounds->addWidget(box);
    sounds->addStretch();
    MPC->addTab(p4, QStringLiteral("Sounds"));

    // Startup
    auto* startup = new QWidget(MPC);
    auto* st = new QVBoxLayout(startup);
    auto* stBox = new QGroupBox(QStringLiteral(" Startup settings "), startup);
    auto* stLayout = new QVBoxLayout(stBox);
    RunAtStartupCB = new QCheckBox(QStringLiteral("Run program every time Windows starts"), stBox);
    stLayout->addWidget(RunAtStartupCB);
    st->addWidget(stBox);
    st->addStretch();
    MPC->addTab(startup, QStringLiteral("Startup"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    layout->addLayout(buttons);
    connect(OKBtn, &QPushButton::clicked, this, &TOptionsForm::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &TOptionsForm::CancelBtnClick);
}

QString TOptionsForm::settingsPath() const {
    return programFile(QString::fromUtf8(texts::settingsFile));
}

bool TOptionsForm::isActive() const {
    return ActiveCB->isChecked();
}

QString TOptionsForm::username() const {
    return UsernameField->text();
}

QString TOptionsForm::apiKey() const {
    return ApikeyField->text();
}

AlertSettings TOptionsForm::alertSettings() const {
    return {UsePopupsCB->isChecked(), UseAlertsRG->itemIndex(), AlertsTimeRG->itemIndex()};
}

Settings TOptionsForm::currentSettings() const {
    Settings s;
    if (const TMainForm* main = forms().MainForm) {
        s.placement = {main->x(), main->y(), main->width(), main->height()};
        s.show = main->Show;
        s.sort = main->Sort;
    }
    s.username = UsernameField->text();
    s.apiKey = ApikeyField->text();
    s.active = ActiveCB->isChecked();
    s.updInt = min15RB->isChecked() ? 1 : min30RB->isChecked() ? 2 : hr1RB->isChecked() ? 3 : 1;
    s.use = UseAlertsRG->itemIndex();
    s.time = AlertsTimeRG->itemIndex();
    s.silentEnabled = sintEnabled->isChecked();
    s.silentFrom = sintFrom->time();
    s.silentTo = sintTo->time();
    s.warningSound = WarningSound->text();
    s.errorSound = ErrorSound->text();
    s.recoverySound = RecoverySound->text();
    s.usePopups = UsePopupsCB->isChecked();
    return s;
}

void TOptionsForm::applyToControls(const Settings& s) {
    if (TMainForm* main = forms().MainForm) {
        // Position by the frame's corner, as x() and y() give it back, so the window stays put.
        main->move(s.placement.left, s.placement.top);
        main->resize(s.placement.width, s.placement.height);
        main->Show = s.show;
        main->Sort = s.sort;
        // Setting an interval restarts a running timer: only a changed one may.
        if (main->MainTimer->interval() != settings::pollIntervalMs(s.updInt))
            main->MainTimer->setInterval(settings::pollIntervalMs(s.updInt));
        main->SyncViewMenus();
    }
    UsernameField->setText(s.username);
    ApikeyField->setText(s.apiKey);
    ActiveCB->setChecked(s.active);
    (s.updInt == 1 ? min15RB : s.updInt == 2 ? min30RB : hr1RB)->setChecked(true);
    SetAlertControls(s.use, s.time);
    sintEnabled->setChecked(s.silentEnabled);
    sintFrom->setEnabled(s.silentEnabled);
    sintTo->setEnabled(s.silentEnabled);
    sintFrom->setTime(s.silentFrom);
    sintTo->setTime(s.silentTo);
    WarningSound->setText(s.warningSound);
    ErrorSound->setText(s.errorSound);
    RecoverySound->setText(s.recoverySound);
}

void TOptionsForm::LoadSettings() {
    const IniFile ini(settingsPath());
    Settings s = currentSettings();
    try {
        settings::readSettings(ini, s);
    } catch (...) {
        // Keys read before the bad one are in effect; the rest keep their values.
        applyToControls(s);
        throw;
    }
    applyToControls(s);
    CheckSoundFiles();
    AskRunAtStartup();
    SyncStartupCheckBox();
    settings::readUsePopups(ini, s);
    UsePopupsCB->setChecked(s.usePopups);
    ApplySettings(false);
}

void TOptionsForm::CheckSoundFiles() {
    WarningSound->setText(settings::checkedSoundPath(WarningSound->text(), settings::defaultWarningSound));
    ErrorSound->setText(settings::checkedSoundPath(ErrorSound->text(), settings::defaultErrorSound));
    RecoverySound->setText(settings::checkedSoundPath(RecoverySound->text(), settings::defaultRecoverySound));
}

void TOptionsForm::SaveSettings() {
    if (settings::isReadOnlyOrMissing(settingsPath()))
        return;
    IniFile ini(settingsPath());
    settings::writeSettings(ini, currentSettings());
}

void TOptionsForm::SavePlacement() {
    if (settings::isReadOnlyOrMissing(settingsPath()))
        return;
    IniFile ini(settingsPath());
    settings::writePlacement(ini, currentSettings());
}

void TOptionsForm::ApplySettings(bool StartPolling) {
    TMainForm* main = forms().MainForm;
    const bool noUser = UsernameField->text().isEmpty();
    const bool noKey = ApikeyField->text().isEmpty();
    const auto refuse = [main](unsigned message) {
        main->MainTimer->stop();
        main->ShowStatusMessage(message);
    };
    if (!ActiveCB->isChecked())
        return refuse(MsgInactive);
    if (noUser && noKey)
        return refuse(MsgNoAccount);
    if (noUser || noKey)
        return refuse(MsgNoCredential);
    if (StartPolling) {
        main->HideStatusMessage();
        main->MainTimer->start();
        main->MainTimerTimer();
    } else if (!main->MainTimer->isActive()) {
        // A monitor that was polling before a restart goes on polling after it.
        main->MainTimer->start();
    }
}

void TOptionsForm::SetAlertControls(int Use, int Time) {
    UseAlertsRG->setItemIndex(Use);
    AlertsTimeRG->setItemIndex(Time);
    // The stored value decides, not the clamped index.
    AlertsTimeRG->setVisible(Use != 0);
    sintBox->setVisible(Use != 0);
    CustomizeSoundsBtn->setEnabled(Use == 1);
}

void TOptionsForm::OKBtnClick() {
    if (!guarded(this, [this] { SaveSettings(); }))
        return;
    ApplySettings(true);
    hide();
}

void TOptionsForm::CancelBtnClick() {
    if (guarded(this, [this] { LoadSettings(); }))
        hide();
}

void TOptionsForm::DefaultsBtnClick() {
    WarningSound->setText(QString::fromUtf8(settings::defaultWarningSound));
    ErrorSound->setText(QString::fromUtf8(settings::defaultErrorSound));
    RecoverySound->setText(QString::fromUtf8(settings::defaultRecoverySound));
}

void TOptionsForm::GetUsernameLblClick() {
    Desktop::instance().openUrl(QUrl(serviceAddresses().siteBase + QString::fromLatin1(accountKeyPath)));
}

void TOptionsForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    if (guarded(this, [this] {
            SavePlacement();
            LoadSettings();
        }))
        MPC->setCurrentIndex(0);
}

bool TOptionsForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == GetUsernameLbl && event->type() == QEvent::MouseButtonRelease) {
        GetUsernameLblClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace quenwick
