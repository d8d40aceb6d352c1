#include "client/ui/ApplicationForm.h"

#include "client/core/LiveSettings.h"
#include "client/core/ProgramMutex.h"
#include "client/core/SettingsFile.h"
#include "client/core/SettingsStore.h"
#include "client/core/StatusMessages.h"
#include "client/core/Texts.h"
#include "client/ui/ClickableLabel.h"
#include "client/ui/Desktop.h"
#include "client/ui/DesktopNotifier.h"
#include "client/ui/Forms.h"
#include "client/ui/HelpFormUnit.h"
#include "client/ui/MainFormUnit.h"
#include "client/ui/OptionsFormUnit.h"
#include "client/ui/Pictures.h"
#include "client/ui/TrayIcon.h"
#include "common/ProgramFolder.h"
#include "common/Transfer.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenu>

namespace quenwick {

namespace {
// Longer hints are cut, as the notification area does.
constexpr qsizetype maxHint = 127;
} // namespace

QIcon TApplicationFrm::trayPicture(int code) {
    static std::array<QIcon, 7> cache;
    if (code < 0 || code >= int(cache.size()))
        return {};
    QIcon& icon = cache[size_t(code)];
    if (icon.isNull())
        icon = QIcon(QString::fromLatin1(pictures::tray[size_t(code)]));
    return icon;
}

TApplicationFrm::TApplicationFrm() {
    setObjectName(QStringLiteral("ApplicationFrm"));
    setWindowFlags(Qt::FramelessWindowHint | Qt::Tool);

    TrayPopup = new QMenu(this);
    piShow = TrayPopup->addAction(QString::fromUtf8(texts::trayShow), this, &TApplicationFrm::piShowClick);
    QFont bold = piShow->font();
    bold.setBold(true);
    piShow->setFont(bold);
    TrayPopup->setDefaultAction(piShow);
    piOptions =
        TrayPopup->addAction(QString::fromUtf8(texts::trayOptions), this, &TApplicationFrm::piOptionsClick);
    piHelp = TrayPopup->addAction(QString::fromUtf8(texts::trayHelp), this, &TApplicationFrm::piHelpClick);
    N1 = TrayPopup->addSeparator();
    piExitProgram =
        TrayPopup->addAction(QString::fromUtf8(texts::trayClose), this, &TApplicationFrm::piExitProgramClick);

    trayIcon_ = new platform::TrayIcon(TrayPopup, this);
    connect(trayIcon_, &platform::TrayIcon::activated, this, [this](platform::TrayIcon::Activation reason) {
        // A double click arrives as Trigger then DoubleClick: the window toggles once.
        if (reason == platform::TrayIcon::Activation::Trigger)
            TrayIconClick();
    });
    connect(trayIcon_, &platform::TrayIcon::hostPresentChanged, this, &TApplicationFrm::trayChanged);
    // The desktop notification that stands for the balloon (Wayland) brings up the window as the
    // balloon's own click does.
    notifier_ = platform::makeDesktopNotifier(*trayIcon_).release();
    notifier_->setParent(this);
    connect(notifier_, &platform::DesktopNotifier::clicked, this, &TApplicationFrm::piShowClick);
    connect(notifier_, &platform::DesktopNotifier::targetRequested, this, &TApplicationFrm::targetRequested);
    connect(notifier_, &platform::DesktopNotifier::muteRequested, this, &TApplicationFrm::muteRequested);
    connect(notifier_, &platform::DesktopNotifier::noticeNotDelivered, this,
            &TApplicationFrm::noticeNotDelivered);

    SetTrayState(TrayLoading, QString());
}

TApplicationFrm::~TApplicationFrm() = default;

void TApplicationFrm::FormCreate() {
    CreateProgramMutexes();
    const QString path = LiveSettings::filePath();
    // Holding the instance lock, no other save or download of ours runs: what a killed one left
    // can go.
    if (mutexes_->holdsSessionObject()) {
        SettingsStore::removeLeftovers(path);
        for (const char* download : {texts::statusFile, texts::versionFile})
            removeTransferLeftovers(downloadFile(QString::fromUtf8(download)));
    }
    guarded(nullptr, [&] { SettingsStore::writeDefaultFileIfMissing(path); });
}

// The start-up claimed the objects before any window was made: a second start has handed over
// and ended by then.
void TApplicationFrm::CreateProgramMutexes() {
    Q_ASSERT(claimed_);
    mutexes_ = claimed_.release();
    mutexes_->setParent(this);
    connect(mutexes_, &ProgramMutexes::showRequested, this, &TApplicationFrm::piShowClick);
}

void TApplicationFrm::SetTrayState(TrayState code, const QString& hint) {
    if (code < 0 || code > 6) {
        HideTrayIcons();
        return;
    }
    // One icon stands for all seven: it changes in place, so the tray does not flicker.
    trayIcon_->setIcon(trayPicture(code));
    trayIcon_->setToolTip(hint.left(maxHint));
    // A target down asks the tray to draw the eye, where the tray can.
    trayIcon_->setAttention(code == TrayDown || code == TrayDownWarning);
    trayIcon_->show();
    trayState_ = code;
    emit trayChanged();
}

void TApplicationFrm::showNotification(TrayState trayState, const QString& text) {
    notifier_->show(QString::fromUtf8(texts::applicationTitle), text, trayPicture(trayState));
}

void TApplicationFrm::showAside(TrayState trayState, const QString& text) {
    notifier_->showAside(QString::fromUtf8(texts::applicationTitle), text, trayPicture(trayState));
}

bool TApplicationFrm::canNotify() const {
    return notifier_->canNotify();
}

void TApplicationFrm::showNotice(const DesktopNotice& notice) {
    notifier_->showNotice(notice, trayPicture(notice.picture));
}

void TApplicationFrm::refreshNotice(const DesktopNotice& notice) {
    notifier_->refreshNotice(notice, trayPicture(notice.picture));
}

void TApplicationFrm::closeNotice() {
    notifier_->closeNotice();
}

void TApplicationFrm::HideTrayIcons() {
    trayState_.reset();
    trayIcon_->hide();
    emit trayChanged();
}

QRect TApplicationFrm::trayRect() const {
    return trayIcon_->isVisible() ? trayIcon_->geometry() : QRect();
}

bool TApplicationFrm::trayHostPresent() const {
    return trayIcon_->hostPresent();
}

QString TApplicationFrm::trayHint() const {
    return trayState_ ? trayIcon_->toolTip() : QString();
}

void TApplicationFrm::TrayIconClick() {
    TMainForm* main = forms().MainForm;
    try {
        main->setVisible(!main->isVisible());
        if (main->isVisible())
            main->activateWindow();
    } catch (...) {
        // The click's errors are of no consequence.
    }
}

void TApplicationFrm::piShowClick() {
    bringToFront(forms().MainForm);
}

void TApplicationFrm::piOptionsClick() {
    bringToFront(forms().OptionsForm);
}

void TApplicationFrm::piHelpClick() {
    bringToFront(forms().HelpForm);
}

void TApplicationFrm::endSession() {
    if (closed_)
        return;
    // Nobody is there to answer a box: a failed save goes to the log and the program ends.
    if (save_) {
        try {
            save_(true);
        } catch (const std::exception& e) {
            qWarning("Tolvane: settings not saved: %s", e.what());
        }
    }
    askOnFailedSave_ = false;
    close();
    // The request may arrive while a box is open (the first-run question at start-up): exit()
    // ends every running loop, the box's own included, and keeps later ones from starting.
    QCoreApplication::exit(0);
}

void TApplicationFrm::piExitProgramClick() {
    close();
}

void TApplicationFrm::closeEvent(QCloseEvent* event) {
    // A failed save is shown; the user then decides whether to close without saving, so the
    // program can always be ended and nothing is lost silently.
    if (save_ && askOnFailedSave_ && !guarded(nullptr, [this] { save_(false); }) &&
        !Desktop::instance().ask(nullptr, QString::fromUtf8(texts::closeWithoutSaving))) {
        event->ignore();
        return;
    }
    event->accept();
    closed_ = true;
    trayIcon_->hide();
    // Before the loop runs, quit() would be lost: the start-up sees closed() instead.
    QApplication::quit();
}

} // namespace quenwick
