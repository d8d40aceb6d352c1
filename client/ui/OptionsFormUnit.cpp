/*
 * Runs the options dialog, whose controls edit the shared live settings as the user changes them.
 * Each edit goes through editLive, and the settings' changed signal leads back to applyToControls,
 * which holds syncing_ so that filling the controls writes nothing back. The settings file is
 * touched only at set points: showing the dialog stores the placement and then loads, OK saves and
 * starts polling, and Cancel loads the file again over the live edits. The constructor builds the
 * controls first, then connects them, then fills them, so the starting values given while building
 * reach no setting.
 */
#include "client/ui/OptionsFormUnit.h"

#include "client/core/AlertPlayer.h"
#include "client/core/LiveSettings.h"
#include "client/core/SettingsStore.h"
#include "client/core/StatusMonitor.h"
#include "client/core/Texts.h"
#include "client/ui/BaloonFrontFormUnit.h"
#include "client/ui/Desktop.h"
#include "client/ui/Forms.h"
#include "client/ui/HelpFormUnit.h"
#include "client/ui/MediaOutputs.h"
#include "client/ui/RadioGroup.h"
#include "common/Paths.h"
#include "common/ProgramFolder.h"
#include "common/ServiceAddresses.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QShowEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QTimeEdit>
#include <algorithm>

namespace quenwick {

namespace {
// Appended as it is to the site base of the configured service addresses, so it has to begin with
// a slash.
constexpr char accountKeyPath[] = "/utilities/account.key.php";
constexpr char soundPickerCaption[] = "Select sound";
// Where the symbol font of the original look is missing, the triangle itself.
constexpr char16_t playSymbol[] = u"\u25B6";

// The window's own client area.
constexpr QSize clientSize(401, 347);
// The key is masked with '*', whatever the style would use (a style of its own, not a style sheet:
// one style sheet loads the machinery of style sheets for every window).
class KeyMaskStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    // Answers only the question for the mask character and passes every other hint to the base
    // style, so the field otherwise looks like its neighbours.
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* answer) const override {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, answer);
    }
};
// How far the groups may reach into the page's right margin before the dialog grows.
constexpr int maxWidening = 12;
// Right edge of the Do Not Disturb group at its design place: x 163 plus width 183. buildControls
// measures from here how far the group has moved or grown.
constexpr int designGroupsRight = 346;

// Moves w right where the font makes `before` reach into it, keeping a gap.
void placeAfter(QWidget* w, const QWidget* before, int gap) {
    // Only ever moves to the right, never closer than the design position. With `before` at x 24
    // and 62 wide and a gap of 8, a widget designed at 88 goes to 94; if `before` were 50 wide, it
    // would stay at 88. The width of `before` must be final by then.
    w->move(std::max(w->x(), before->x() + before->width() + gap), w->y());
}

// Starts disabled to match the unticked interval box; sintEnabledClick and applyToControls switch
// it on.
QTimeEdit* timePicker(QWidget* parent, const QRect& place) {
    auto* t = new QTimeEdit(parent);
    t->setDisplayFormat(QStringLiteral("HH:mm"));
    t->setEnabled(false);
    t->setGeometry(place);
    return t;
}

// At its place, as large as its caption needs.
template <class W> W* natural(W* w, const char* name, QPoint at) {
    // Meant for widgets that already have their caption, since adjustSize measures the content at
    // the time of the call.
    w->setObjectName(QLatin1String(name));
    w->move(at);
    w->adjustSize();
    return w;
}

// Fixed geometry from the design, in the parent's coordinates; the caption has no say in the size.
template <class W> W* placed(W* w, const char* name, const QRect& place) {
    w->setObjectName(QLatin1String(name));
    w->setGeometry(place);
    return w;
}

// A label at its natural size that names the control it stands before, for the keyboard (its
// buddy) and for screen readers.
QLabel* labelFor(QWidget* parent, const QString& name, const QString& text, QPoint at, QWidget* control) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->move(at);
    l->adjustSize();
    l->setBuddy(control);
    // The control has no caption of its own, so the label's text is stored as its accessible name,
    // without the blanks around it.
    control->setAccessibleName(text.trimmed());
    return l;
}

// The tab index is the order of these calls, and MainPage and SoundsPage are used as such indexes:
// moving or inserting a page means checking both.
QWidget* page(QTabWidget* tabs, const char* name, const QString& caption) {
    auto* p = new QWidget(tabs);
    p->setObjectName(QLatin1String(name));
    tabs->addTab(p, caption);
    return p;
}
} // namespace

// The three references are kept, not copied, so the settings, the monitor and the alert player
// must outlive the dialog.
TOptionsForm::TOptionsForm(LiveSettings& settings, StatusMonitor& monitor, AlertPlayer& alerts)
    : settings_(settings), monitor_(monitor), alerts_(alerts) {
    setObjectName(QStringLiteral("OptionsForm"));
    setWindowTitle(texts::mainCaption() + QStringLiteral(" - Options"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(false);
    setFixedSize(clientSize);
    buildControls();
    // Made after the controls and before anything is connected. The callback lets the registration
    // report a run-at-startup value, which goes into the live settings like a click on the box
    // would.
    startup_ = std::make_unique<StartupRegistration>(this, StartupRegistration::initIn(settingsPath()),
                                                     [this](bool on) { settings_.setRunAtStartup(on); });
    connectControls();
    // Filling the controls after connecting them is harmless, because applyToControls raises
    // syncing_ and the handlers then skip their edits.
    applyToControls();
    connect(&settings_, &LiveSettings::changed, this, &TOptionsForm::applyToControls);
    // F1 opens the help, as in the main window.
    auto* help = new QShortcut(QKeySequence::HelpContents, this);
    // Needs no captured state: the help form is looked up at the moment the key is pressed.
    connect(help, &QShortcut::activated, this, [] { bringToFront(forms().HelpForm); });
    // Esc is seen before any control can keep it.
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
}

// Loads the settings once at creation, with no parent window for a message, and puts the first
// page in front whether or not the load worked.
void TOptionsForm::FormCreate() {
    // A bad file must not stop the program from starting.
    guarded(nullptr, [this] { LoadSettings(); });
    MPC->setCurrentIndex(MainPage);
}

// Every handler that writes a setting through edit comes by here. While syncing_ is set the change
// came from the settings themselves, and writing it back would at best repeat it and at worst
// store a value a control had adjusted.
template <class F> void TOptionsForm::editLive(F&& f) {
    if (!syncing_)
        settings_.edit(std::forward<F>(f));
}

void TOptionsForm::connectControls() {
    // The controls edit the live settings at once, as the user changes them.
    connect(ActiveCB, &QCheckBox::toggled, this,
            [this](bool on) { editLive([on](Settings& s) { s.active = on; }); });
    // Fires for each keystroke, and for setText too. The text is captured by reference, which
    // holds only because the edit function is called before the handler returns.
    connect(UsernameField, &QLineEdit::textChanged, this,
            [this](const QString& t) { editLive([&t](Settings& s) { s.username = t; }); });
    connect(ApikeyField, &QLineEdit::textChanged, this,
            [this](const QString& t) { editLive([&t](Settings& s) { s.apiKey = t; }); });
    // A radio button also emits toggled when it goes off. Only the button going on writes, so one
    // change of choice makes one edit, not two.
    const auto interval = [this](QRadioButton* b, int updInt) {
        connect(b, &QRadioButton::toggled, this, [this, updInt](bool on) {
            if (on)
                editLive([updInt](Settings& s) { s.updInt = updInt; });
        });
    };
    // The stored codes are 1 for 15 minutes, 2 for 30 minutes and 3 for one hour. applyToControls
    // maps them back and shows every code other than 1 or 2 as one hour, so a new interval has to
    // be added in both places.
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
    // Written once the user has chosen; until then the file keeps saying nothing.
    connect(NotificationsCB, &QCheckBox::toggled, this,
            [this](bool on) { editLive([on](Settings& s) { s.notifications = on; }); });
    connect(FollowDesktopQuietCB, &QCheckBox::toggled, this,
            [this](bool on) { editLive([on](Settings& s) { s.followDesktopQuiet = on; }); });
    connect(AlertOnNewProblemsCB, &QCheckBox::toggled, this,
            [this](bool on) { editLive([on](Settings& s) { s.alertOnNewProblems = on; }); });
    connect(AlertOnMonitorFailureCB, &QCheckBox::toggled, this,
            [this](bool on) { editLive([on](Settings& s) { s.alertOnMonitorFailure = on; }); });
    // This value has its own setter instead of being a field changed through edit, so the syncing_
    // test that editLive makes is repeated here.
    connect(RunAtStartupCB, &QCheckBox::toggled, this, [this](bool on) {
        if (!syncing_)
            settings_.setRunAtStartup(on);
    });
}

// Builds all pages at their design coordinates, then lets widths grow where the font asks for it.
// The order matters twice: creation order is the Tab order, and each widening step reads the final
// size of the one before it.
void TOptionsForm::buildControls() {
    // Made in reading order, which is the keyboard's order too.
    MPC = placed(new QTabWidget(this), "MPC", {8, 8, 382, 282});
    // The keyboard reaches the pages through their tabs.
    MPC->tabBar()->setAccessibleName(QStringLiteral("Pages"));
    MPC->setAccessibleName(QStringLiteral("Option pages"));

    // Main
    QWidget* p1 = page(MPC, "p1", QStringLiteral("Main"));
    ActiveCB = placed(new QCheckBox(QStringLiteral("Zarnell Quenwick is active"), p1), "ActiveCB",
                      {21, 24, 223, 17});
    // A starting state only; the constructor replaces it with the stored value through
    // applyToControls.
    ActiveCB->setChecked(true);
    UsernameField = placed(new QLineEdit(p1), "UsernameField", {21, 66, 279, 21});
    UsernameFieldLabel = labelFor(p1, QStringLiteral("UsernameFieldLabel"),
                                  QStringLiteral("Zarnell account username"), {21, 47}, UsernameField);
    ApikeyField = placed(new QLineEdit(p1), "ApikeyField", {21, 118, 279, 21});
    ApikeyField->setEchoMode(QLineEdit::Password);
    // Made after the field, so it goes after it too.
    auto* keyMask = new KeyMaskStyle;
    // setStyle does not take ownership, so the dialog does. It must outlive the field that uses
    // it: a parent deletes its children in the order they were added, and the tab widget holding
    // the field was added first.
    keyMask->setParent(this);
    ApikeyField->setStyle(keyMask);
    ApikeyFieldLabel = labelFor(p1, QStringLiteral("ApikeyFieldLabel"), QStringLiteral("Zarnell API key"),
                                {21, 99}, ApikeyField);
    GetUsernameLbl = new ClickableLabel(QStringLiteral("Click here to request key..."), p1);
    GetUsernameLbl->setObjectName(QStringLiteral("GetUsernameLbl"));
    GetUsernameLbl->move(21, 147);
    GetUsernameLbl->adjustSize();
    // A label takes no focus by default; this lets both Tab and a click give it focus.
    GetUsernameLbl->setFocusPolicy(Qt::StrongFocus);
    connect(GetUsernameLbl, &ClickableLabel::clicked, this, &TOptionsForm::GetUsernameLblClick);
    RefreshIntBox =
        placed(new QGroupBox(QStringLiteral(" Refresh interval "), p1), "RefreshIntBox", {21, 166, 279, 62});
    min15RB = natural(new QRadioButton(QStringLiteral("15 min"), RefreshIntBox), "min15RB", {24, 25});
    min30RB = natural(new QRadioButton(QStringLiteral("30 min"), RefreshIntBox), "min30RB", {88, 25});
    hr1RB = natural(new QRadioButton(QStringLiteral("1 hr"), RefreshIntBox), "hr1RB", {155, 25});
    // The second call must follow the first, since it measures from where min30RB has ended up. If
    // min15RB pushes min30RB from 88 to 94, hr1RB is placed after the new right edge.
    placeAfter(min30RB, min15RB, 8);
    placeAfter(hr1RB, min30RB, 8);
    min15RB->setChecked(true);

    // Alerts
    QWidget* p2 = page(MPC, "p2", QStringLiteral("Alerts"));
    UseAlertsRG = placed(new TRadioGroup(QStringLiteral(" Settings "),
                                         {QStringLiteral("Do not alert"), QStringLiteral("Alert with sounds"),
                                          QStringLiteral("Alert with Text-To-Speech engine")},
                                         p2),
                         "UseAlertsRG", {23, 19, 323, 105});
    // Inside the settings group, beside "Alert with sounds", so made after it.
    CustomizeSoundsBtn =
        placed(new QPushButton(QStringLiteral("customize"), p2), "CustomizeSoundsBtn", {163, 66, 75, 21});
    // Stays off until the choice with index 1, alerting with sounds, is made.
    CustomizeSoundsBtn->setEnabled(false);
    AlertsTimeRG =
        placed(new TRadioGroup(QStringLiteral(" Configuration "),
                               {QStringLiteral("Alert always"), QStringLiteral("Alert only first time")}, p2),
               "AlertsTimeRG", {23, 130, 129, 73});
    sintBox = placed(new QGroupBox(QStringLiteral(" Do Not Disturb "), p2), "sintBox", {163, 130, 183, 73});
    // Where the font is wider than the design's, the items keep their whole text: the group
    // beside makes room.
    const int wider = std::max(AlertsTimeRG->sizeHint().width() - AlertsTimeRG->width(), 0);
    // The group beside it moves by the same amount, so the gap between them stays 5 pixels. If the
    // items need 145 pixels, wider is 16: this group grows from 129 to 145 and the other moves
    // from x 163 to 179.
    AlertsTimeRG->resize(AlertsTimeRG->width() + wider, AlertsTimeRG->height());
    sintBox->move(sintBox->x() + wider, sintBox->y());
    sintEnabled = natural(new QCheckBox(QStringLiteral("Select interval"), sintBox), "sintEnabled", {13, 18});
    sintFrom = timePicker(sintBox, {39, 42, 53, 21});
    sintFrom->setObjectName(QStringLiteral("sintFrom"));
    sintFromLabel =
        labelFor(sintBox, QStringLiteral("sintFromLabel"), QStringLiteral("from"), {13, 48}, sintFrom);
    sintTo = timePicker(sintBox, {115, 42, 53, 21});
    sintTo->setObjectName(QStringLiteral("sintTo"));
    sintToLabel = labelFor(sintBox, QStringLiteral("sintToLabel"), QStringLiteral("to"), {98, 48}, sintTo);
    // The pickers show their whole time in the desktop's font; the labels keep clear of them.
    for (QTimeEdit* t : {sintFrom, sintTo})
        t->resize(std::max(t->width(), t->sizeHint().width()), t->height());
    // These go from left to right, because each one may push the next: label, picker, label,
    // picker. They come after the resizing above, which sets the widths they measure.
    placeAfter(sintFrom, sintFromLabel, 4);
    placeAfter(sintToLabel, sintFrom, 6);
    placeAfter(sintTo, sintToLabel, 4);
    // Keeps 10 pixels free to the right of the last picker. At the design sizes that needs 115 +
    // 53 + 10 = 178, so the width of 183 stands; a picker 68 wide at the same place needs 193 and
    // the group grows.
    sintBox->resize(std::max(sintBox->width(), sintTo->x() + sintTo->width() + 10), sintBox->height());
    UsePopupsCB = natural(new QCheckBox(QStringLiteral("Show popup messages when status changes"), p2),
                          "UsePopupsCB", {24, 211});
    UsePopupsCB->setChecked(true);
    // These handlers only show, hide or enable other controls. They run while syncing_ is set as
    // well, so values filled in from the settings update the dialog in the same way as clicks.
    connect(UseAlertsRG, &TRadioGroup::itemIndexChanged, this, &TOptionsForm::UseAlertsRGClick);
    connect(CustomizeSoundsBtn, &QPushButton::clicked, this, &TOptionsForm::CustomizeSoundsBtnClick);
    connect(sintEnabled, &QCheckBox::toggled, this, &TOptionsForm::sintEnabledClick);

    // Sounds
    QWidget* p4 = page(MPC, "p4", QStringLiteral("Sounds"));
    auto* box =
        placed(new QGroupBox(QStringLiteral(" Select sounds "), p4), "SelSoundsBox", {24, 19, 323, 215});
    // One line of the Sounds page. The widget members are references to the dialog's own pointers,
    // so the loop that creates the widgets fills WarningSound, ErrorPlayBtn and the others
    // directly. The member functions are the handlers for the two buttons.
    struct SoundRow {
        const char* name;
        const char* caption;
        int labelTop, top, buttonTop;
        QLineEdit*& edit;
        QPushButton*& pick;
        QPushButton*& play;
        void (TOptionsForm::*pickClick)();
        void (TOptionsForm::*playClick)();
    };
    const SoundRow rows[] = {
        {"Warning", "Warning sound", 33, 51, 51, WarningSound, WarningSoundBtn, WarningPlayBtn,
         &TOptionsForm::WarningSoundBtnClick, &TOptionsForm::WarningPlayBtnClick},
        {"Error", "Error sound", 79, 97, 97, ErrorSound, ErrorSoundBtn, ErrorPlayBtn,
         &TOptionsForm::ErrorSoundBtnClick, &TOptionsForm::ErrorPlayBtnClick},
        {"Recovery", "Recovery sound", 126, 145, 144, RecoverySound, RecoverySoundBtn, RecoveryPlayBtn,
         &TOptionsForm::RecoverySoundBtnClick, &TOptionsForm::RecoveryPlayBtnClick},
    };
    // Object names are put together from the row's name: "Warning" gives WarningSound,
    // WarningSoundLabel, WarningSoundBtn and WarningPlayBtn.
    for (const SoundRow& r : rows) {
        const QString name = QLatin1String(r.name);
        const QString caption = QLatin1String(r.caption);
        r.edit = new QLineEdit(box);
        r.edit->setObjectName(name + QStringLiteral("Sound"));
        r.edit->setGeometry(21, r.top, 224, 21);
        labelFor(box, name + QStringLiteral("SoundLabel"), caption, {21, r.labelTop}, r.edit);
        r.pick = new QPushButton(QStringLiteral("..."), box);
        r.pick->setObjectName(name + QStringLiteral("SoundBtn"));
        r.pick->setGeometry(251, r.buttonTop, 30, 21);
        // The button shows only dots, so a screen reader gets a full name such as "Choose warning
        // sound".
        r.pick->setAccessibleName(QStringLiteral("Choose ") + caption.toLower());
        r.play = new QPushButton(QString::fromUtf16(playSymbol), box);
        r.play->setObjectName(name + QStringLiteral("PlayBtn"));
        r.play->setGeometry(287, r.buttonTop, 24, 21);
        r.play->setAccessibleName(QStringLiteral("Play ") + caption.toLower());
        connect(r.pick, &QPushButton::clicked, this, r.pickClick);
        connect(r.play, &QPushButton::clicked, this, r.playClick);
    }
    DefaultsBtn = placed(new QPushButton(QStringLiteral("Defaults"), box), "DefaultsBtn", {18, 172, 75, 25});
    connect(DefaultsBtn, &QPushButton::clicked, this, &TOptionsForm::DefaultsBtnClick);

    // Startup
    QWidget* startup = page(MPC, "TabSheet1", QStringLiteral("Startup"));
    auto* stBox = placed(new QGroupBox(QStringLiteral(" Startup settings "), startup), "StartupBox",
                         {24, 19, 323, 215});
    RunAtStartupCB = natural(new QCheckBox(QString::fromUtf8(texts::runAtStartupCaption), stBox),
                             "RunAtStartupCB", {32, 32});

    // Desktop
    QWidget* desktop = page(MPC, "DesktopSheet", QString::fromUtf8(texts::desktopPage));
    auto* dBox = placed(new QGroupBox(QStringLiteral(" Desktop settings "), desktop), "DesktopBox",
                        {24, 19, 323, 215});
    NotificationsCB = natural(new QCheckBox(QString::fromUtf8(texts::useDesktopNotifications), dBox),
                              "NotificationsCB", {32, 32});
    // Captions longer than the group is wide: a label beside each box wraps it, and a click on the
    // label ticks the box as a click on a check box's own text does.
    int top = 62;
    // Adds one row and moves top down for the next, so the order of the calls is the order on the
    // page. The check box and label are taken as references to the dialog's members and are set
    // here. top is captured by reference and has to outlive the calls.
    const auto wrapped = [dBox, &top](const char* name, const char* text, QCheckBox*& check, QLabel*& label) {
        check = placed(new QCheckBox(dBox), name, {32, top, 20, 20});
        check->resize(check->sizeHint());
        // Swaps the CB in the object name for Label, so FollowDesktopQuietCB gets
        // FollowDesktopQuietLabel. The position given here is provisional, as the geometry is set
        // below once the wrapped height is known.
        label = labelFor(dBox, QString::fromLatin1(name).replace(QLatin1String("CB"), QLatin1String("Label")),
                         QString::fromUtf8(text), {0, 0}, check);
        label->setWordWrap(true);
        const int left = check->x() + check->width() + 2;
        // Leaves 12 pixels at the right of the group. With a check box 20 wide, the label starts
        // at 32 + 20 + 2 = 54 and gets 323 - 54 - 12 = 257 pixels.
        const int width = dBox->width() - left - 12;
        label->setGeometry(left, check->y(), width, label->heightForWidth(width));
        // The taller of the two sets the row height, so a caption of several lines pushes the next
        // row down and a single line never overlaps a tall box.
        top += std::max(label->height(), check->height()) + 10;
    };
    wrapped("FollowDesktopQuietCB", texts::followDesktopQuiet, FollowDesktopQuietCB, FollowDesktopQuietLabel);
    wrapped("AlertOnNewProblemsCB", texts::alertOnNewProblems, AlertOnNewProblemsCB, AlertOnNewProblemsLabel);
    wrapped("AlertOnMonitorFailureCB", texts::alertOnMonitorFailure, AlertOnMonitorFailureCB,
            AlertOnMonitorFailureLabel);

    OKBtn = placed(new QPushButton(QStringLiteral("OK"), this), "OKBtn", {234, 309, 75, 25});
    OKBtn->setDefault(true);
    CancelBtn = placed(new QPushButton(QStringLiteral("Cancel"), this), "CancelBtn", {315, 309, 75, 25});
    // Beyond the room the page leaves, the dialog grows with the group that moved.
    if (const int grow = sintBox->x() + sintBox->width() - (designGroupsRight + maxWidening); grow > 0) {
        // At the design sizes the group ends at 346, which is 12 short of the limit of 358, and
        // nothing grows. If it ends at 370, grow is 12: the tabs widen by 12 and both buttons move
        // right by 12, keeping their distance to the edge.
        MPC->resize(MPC->width() + grow, MPC->height());
        OKBtn->move(OKBtn->x() + grow, OKBtn->y());
        CancelBtn->move(CancelBtn->x() + grow, CancelBtn->y());
        // The size was fixed in the constructor, so a plain resize would have no effect; the fixed
        // size itself has to be set anew.
        setFixedSize(clientSize.width() + grow, clientSize.height());
    }
    connect(OKBtn, &QPushButton::clicked, this, &TOptionsForm::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &TOptionsForm::CancelBtnClick);
}

QString TOptionsForm::settingsPath() const {
    return LiveSettings::filePath();
}

// Brings every control in line with the live settings. It also runs after the user's own edits,
// through the changed signal, so it must leave alone what already matches.
void TOptionsForm::applyToControls() {
    const Settings& s = settings_.values();
    // The old value is put back at the end instead of false, so that a nested call, such as
    // SetAlertControls below, does not end the protection early.
    const bool wasSyncing = std::exchange(syncing_, true);
    // setText moves the cursor to the end and clears the undo history even when the text is the
    // same. Without the comparison, typing in the middle of a field would throw the cursor to its
    // end.
    if (UsernameField->text() != s.username)
        UsernameField->setText(s.username);
    if (ApikeyField->text() != s.apiKey)
        ApikeyField->setText(s.apiKey);
    ActiveCB->setChecked(s.active);
    (s.updInt == 1 ? min15RB : s.updInt == 2 ? min30RB : hr1RB)->setChecked(true);
    if (UseAlertsRG->itemIndex() != s.use || AlertsTimeRG->itemIndex() != s.time)
        SetAlertControls(s.use, s.time);
    sintEnabled->setChecked(s.silentEnabled);
    // Set directly as well, since toggled is not emitted when the check box already has the stored
    // state.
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
    // The stored value may be absent, so the box shows the effective answer, which also depends on
    // the platform's window placement. Showing it stores nothing, because syncing_ is still set.
    NotificationsCB->setChecked(
        desktopNoticesOn(s.notifications, platformPlacesWindows(QGuiApplication::platformName())));
    FollowDesktopQuietCB->setChecked(settings::followsDesktopQuiet(s));
    AlertOnNewProblemsCB->setChecked(settings::alertsOnNewProblems(s));
    AlertOnMonitorFailureCB->setChecked(settings::alertsOnMonitorFailure(s));
    RunAtStartupCB->setChecked(settings_.runAtStartup());
    syncing_ = wasSyncing;
}

// Reads the file into the live settings, then brings the dialog and the monitor into line without
// starting a poll. Problems come last, and only those untoldProblems still returns, so the
// settings are already in force when a message appears.
void TOptionsForm::LoadSettings() {
    // The startup check box is synchronised whether or not the question may be asked, so it does
    // not depend on a usable file.
    const settings::LoadResult load = SettingsStore(settings_).load([this](const settings::LoadResult& r) {
        // A file that is never written could not keep the answer: the question would come back.
        if (r.fileUsable())
            AskRunAtStartup();
        SyncStartupCheckBox();
    });
    // Called even when the indexes already match. applyToControls skips this call in that case,
    // but the visibility of the groups and the state of the customize button still have to be set.
    SetAlertControls(settings_.values().use, settings_.values().time);
    ApplySettings(false);
    if (const QString untold = settings_.untoldProblems(load.problems()); !untold.isEmpty())
        Desktop::instance().showError(nullptr, untold);
}

void TOptionsForm::CheckSoundFiles() {
    SettingsStore(settings_).checkSoundFiles();
}

// The startup registration follows only a save that reports success, so it is not changed for
// settings that did not reach the file. An unattended save asks for no message boxes.
void TOptionsForm::SaveSettings(bool unattended) {
    if (SettingsStore(settings_).save())
        applyStartup(unattended);
}

void TOptionsForm::applyStartup(bool unattended) {
    startup_->applyStartup(settings_.runAtStartup(),
                           unattended ? StartupRegistration::Boxes::None : StartupRegistration::Boxes::Shown);
}

void TOptionsForm::SavePlacement() {
    SettingsStore(settings_).savePlacement();
}

void TOptionsForm::ApplySettings(bool StartPolling) {
    monitor_.ApplySettings(StartPolling);
}

// Sets both choices without writing them to the settings, then adjusts what depends on them: Use 0
// hides the timing and Do Not Disturb groups, and only Use 1 enables the customize button.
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

// If saving fails inside guarded, the dialog stays open with the entries still in it, and no poll
// is started.
void TOptionsForm::OKBtnClick() {
    if (!guarded(this, [this] { SaveSettings(); }))
        return;
    // The dialog is gone before the poll that follows starts.
    hide();
    ApplySettings(true);
}

// The controls have already changed the live settings, so cancelling means loading the file again.
// The dialog closes only if that works.
void TOptionsForm::CancelBtnClick() {
    if (guarded(this, [this] { LoadSettings(); }))
        hide();
}

// Changes the live settings in one edit, not the text fields; those follow through the changed
// signal. The file keeps the old sounds until the settings are saved.
void TOptionsForm::DefaultsBtnClick() {
    settings_.edit([](Settings& v) {
        v.warningSound = displayedPath(QString::fromUtf8(settings::defaultWarningSound));
        v.errorSound = displayedPath(QString::fromUtf8(settings::defaultErrorSound));
        v.recoverySound = displayedPath(QString::fromUtf8(settings::defaultRecoverySound));
    });
}

// The same rules as at the end of SetAlertControls, but driven by the index just chosen. A change
// to one belongs in the other.
void TOptionsForm::UseAlertsRGClick() {
    const int index = UseAlertsRG->itemIndex();
    AlertsTimeRG->setVisible(index != 0);
    sintBox->setVisible(index != 0);
    CustomizeSoundsBtn->setEnabled(index == 1);
}

void TOptionsForm::CustomizeSoundsBtnClick() {
    MPC->setCurrentIndex(SoundsPage);
}

void TOptionsForm::sintEnabledClick() {
    sintFrom->setEnabled(sintEnabled->isChecked());
    sintTo->setEnabled(sintEnabled->isChecked());
}

// A cancelled picker returns an empty path and leaves the field as it was.
void TOptionsForm::pickSound(QLineEdit* box) {
    // The dialog opens where the current sound is, or in the program folder.
    const QString current = box->text().isEmpty() ? QString() : ResolveSoundPath(box->text());
    const QString folder = fileExists(current) ? QFileInfo(current).absolutePath() : programFolder();
    const QString picked =
        Desktop::instance().pickFile(this, QLatin1String(soundPickerCaption), folder, soundFileFilter());
    if (picked.isEmpty())
        return;
    // The path is taken relative to the program folder before display. Setting the text emits
    // textChanged, and that is what puts the choice into the live settings.
    box->setText(displayedPath(extractRelativePath(programFolder(), picked)));
}

void TOptionsForm::playSound(const QLineEdit* box) {
    // A file that cannot be played is reported at every click: the user asked for this sound.
    alerts_.playFile(box->text(), AlertPlayer::ReportEveryFailure);
}

// Returns true when the key was used, which makes eventFilter keep it from the control that had
// it. Esc hides the dialog without saving; the next showing loads the file again.
bool TOptionsForm::FormKeyDown(int key) {
    if (key != Qt::Key_Escape)
        return false;
    hide();
    return true;
}

// Puts the focus on the first control, so that each successful opening starts from the same place
// whatever page was left open.
void TOptionsForm::startOnMainPage() {
    MPC->setCurrentIndex(MainPage);
    ActiveCB->setFocus(Qt::OtherFocusReason);
}

void TOptionsForm::GetUsernameLblClick() {
    Desktop::instance().openUrl(
        QUrl(settings_.serviceAddresses().siteBase + QString::fromLatin1(accountKeyPath)));
}

void TOptionsForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimized window is
    // restored. Reloading then would discard edits the user is still making.
    if (event->spontaneous())
        return;
    // The placement is saved before the load, so that the file read next already holds the current
    // one. If either step fails, the page and focus stay as they were.
    if (guarded(this, [this] {
            SavePlacement();
            LoadSettings();
        }))
        startOnMainPage();
}

// Installed on every child widget the constructor finds. It makes the wrapped labels act as part
// of their check boxes and catches Esc; what it does not use goes on to the base class.
bool TOptionsForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        const std::pair<QLabel*, QCheckBox*> wrappedBoxes[] = {
            {FollowDesktopQuietLabel, FollowDesktopQuietCB},
            {AlertOnNewProblemsLabel, AlertOnNewProblemsCB},
            {AlertOnMonitorFailureLabel, AlertOnMonitorFailureCB},
        };
        for (const auto& [label, box] : wrappedBoxes) {
            // Only a release inside the label counts, so dragging off it before letting go cancels
            // the click, as on a real check box.
            if (watched == label &&
                label->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
                // toggle emits toggled, so a click on the label is stored through the same handler
                // as a click on the box.
                box->toggle();
                box->setFocus(Qt::MouseFocusReason);
                return true;
            }
        }
    }
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (FormKeyDown(key))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace quenwick
