#include "OptionsFormUnit.h"

#include "Desktop.h"
#include "Forms.h"
#include "IniFile.h"
#include "LiveSettings.h"
#include "ProgramFolder.h"
#include "RadioGroup.h"
#include "ServiceAddresses.h"
#include "StatusMonitor.h"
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

TOptionsForm::TOptionsForm(LiveSettings& settings, StatusMonitor& monitor)
    : settings_(settings), monitor_(monitor) {
    setObjectName(QStringLiteral("OptionsForm"));
    setWindowTitle(texts::mainCaption() + QStringLiteral(" - Options"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(false);
    buildControls();
    startup_ = std::make_unique<StartupRegistration>(this, StartupRegistration::initIn(settingsPath()),
                                                     [this](bool on) { settings_.setRunAtStartup(on); });
    connectControls();
    applyToControls();
    connect(&settings_, &LiveSettings::changed, this, &TOptionsForm::applyToControls);
}

void TOptionsForm::FormCreate() {
    // A bad file must not stop the program from starting.
    guarded(nullptr, [this] { LoadSettings(); });
    MPC->setCurrentIndex(0);
}

template <class F> void TOptionsForm::editLive(F&& f) {
    if (!syncing_)
        settings_.edit(std::forward<F>(f));
}

void TOptionsForm::connectControls() {
    // The controls edit the live settings at once, as the user changes them.
    connect(ActiveCB, &QCheckBox::toggled, this,
            [this](bool on) { editLive([on](Settings& s) { s.active = on; }); });
    connect(UsernameField, &QLineEdit::textChanged, this,
            [this](const QString& t) { editLive([&t](Settings& s) { s.username = t; }); });
    connect(ApikeyField, &QLineEdit::textChanged, this,
            [this](const QString& t) { editLive([&t](Settings& s) { s.apiKey = t; }); });
    const auto interval = [this](QRadioButton* b, int updInt) {
        connect(b, &QRadioButton::toggled, this, [this, updInt](bool on) {
            if (on)
                editLive([updInt](Settings& s) { s.updInt = updInt; });
        });
    };
    interval(min15RB, 1);
    interval(min30RB, 2);
    interval(hr1RB, 3);
    connect(UseAlertsRG, &TRadioGroup::itemIndexChanged, this,
            [this](int i) { editLive([i](Settings& s) { s.use = i; }); });
    connect(AlertsTimeRG, &TRadioGroup::itemIndexChanged, this,
            [this](int i) { editLive([i](Settings& s) { s.time = i; }); });
    connect(sintEnabled, &QCheckBox::toggled, this,
            [this](bool on) { editLive([on](Settings& s) { s.silentEnabled = on; }); });
    connect(sintFrom, &QTimeEdit::timeChanged, this,
            [this](QTime t) { editLive([t](Settings& s) { s.silentFrom = t; }); });
    connect(sintTo, &QTimeEdit::timeChanged, this,
            [this](QTime t) { editLive([t](Settings& s) { s.silentTo = t; }); });
    connect(WarningSound, &QLineEdit::textChanged, this,
            [this](const QString& t) { editLive([&t](Settings& s) { s.warningSound = t; }); });
    connect(ErrorSound, &QLineEdit::textChanged, this,
            [this](const QString& t) { editLive([&t](Settings& s) { s.errorSound = t; }); });
    connect(RecoverySound, &QLineEdit::textChanged, this,
            [this](const QString& t) { editLive([&t](Settings& s) { s.recoverySound = t; }); });
    connect(UsePopupsCB, &QCheckBox::toggled, this,
            [this](bool on) { editLive([on](Settings& s) { s.usePopups = on; }); });
    connect(RunAtStartupCB, &QCheckBox::toggled, this, [this](bool on) {
        if (!syncing_)
            settings_.setRunAtStartup(on);
    });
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
    RunAtStartupCB = new QCheckBox(QString::fromUtf8(texts::runAtStartupCaption), stBox);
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
    return LiveSettings::filePath();
}

void TOptionsForm::applyToControls() {
    const Settings& s = settings_.values();
    const bool wasSyncing = std::exchange(syncing_, true);
    if (UsernameField->text() != s.username)
        UsernameField->setText(s.username);
    if (ApikeyField->text() != s.apiKey)
        ApikeyField->setText(s.apiKey);
    ActiveCB->setChecked(s.active);
    (s.updInt == 1 ? min15RB : s.updInt == 2 ? min30RB : hr1RB)->setChecked(true);
    if (UseAlertsRG->itemIndex() != s.use || AlertsTimeRG->itemIndex() != s.time)
        SetAlertControls(s.use, s.time);
    sintEnabled->setChecked(s.silentEnabled);
    sintFrom->setEnabled(s.silentEnabled);
    sintTo->setEnabled(s.silentEnabled);
    sintFrom->setTime(s.silentFrom);
    sintTo->setTime(s.silentTo);
    if (WarningSound->text() != s.warningSound)
        WarningSound->setText(s.warningSound);
    if (ErrorSound->text() != s.errorSound)
        ErrorSound->setText(s.errorSound);
    if (RecoverySound->text() != s.recoverySound)
        RecoverySound->setText(s.recoverySound);
    UsePopupsCB->setChecked(s.usePopups);
    RunAtStartupCB->setChecked(settings_.runAtStartup());
    syncing_ = wasSyncing;
}

void TOptionsForm::LoadSettings() {
    const IniFile ini(settingsPath());
    Settings s = settings_.values();
    try {
        settings::readSettings(ini, s);
    } catch (...) {
        // Keys read before the bad one are in effect; the rest keep their values.
        settings_.setValues(s);
        throw;
    }
    settings_.setValues(s);
    // The radio groups hold what they can show; the live values are their item indexes.
    SetAlertControls(s.use, s.time);
    settings_.edit([this](Settings& v) {
        v.use = UseAlertsRG->itemIndex();
        v.time = AlertsTimeRG->itemIndex();
    });
    CheckSoundFiles();
    AskRunAtStartup();
    SyncStartupCheckBox();
    settings_.edit([&ini](Settings& v) { settings::readUsePopups(ini, v); });
    ApplySettings(false);
}

void TOptionsForm::CheckSoundFiles() {
    settings_.edit([](Settings& v) {
        v.warningSound = settings::checkedSoundPath(v.warningSound, settings::defaultWarningSound);
        v.errorSound = settings::checkedSoundPath(v.errorSound, settings::defaultErrorSound);
        v.recoverySound = settings::checkedSoundPath(v.recoverySound, settings::defaultRecoverySound);
    });
}

void TOptionsForm::SaveSettings() {
    if (settings::isReadOnlyOrMissing(settingsPath()))
        return;
    IniFile ini(settingsPath());
    settings::writeSettings(ini, settings_.values());
    startup_->ApplyStartup(settings_.runAtStartup());
}

void TOptionsForm::SavePlacement() {
    if (settings::isReadOnlyOrMissing(settingsPath()))
        return;
    IniFile ini(settingsPath());
    settings::writePlacement(ini, settings_.values());
}

void TOptionsForm::ApplySettings(bool StartPolling) {
    monitor_.ApplySettings(StartPolling);
}

void TOptionsForm::SetAlertControls(int Use, int Time) {
    const bool wasSyncing = std::exchange(syncing_, true);
    UseAlertsRG->setItemIndex(Use);
    AlertsTimeRG->setItemIndex(Time);
    syncing_ = wasSyncing;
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
    settings_.edit([](Settings& v) {
        v.warningSound = QString::fromUtf8(settings::defaultWarningSound);
        v.errorSound = QString::fromUtf8(settings::defaultErrorSound);
        v.recoverySound = QString::fromUtf8(settings::defaultRecoverySound);
    });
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
