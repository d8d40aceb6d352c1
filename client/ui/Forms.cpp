#include "client/ui/Forms.h"

#include "client/core/AlertPlayer.h"
#include "client/core/LiveSettings.h"
#include "client/core/SettingsStore.h"
#include "client/core/SpeechQueue.h"
#include "client/core/StatusMonitor.h"
#include "client/ui/AboutFormUnit.h"
#include "client/ui/AccessibleWindows.h"
#include "client/ui/ApplicationForm.h"
#include "client/ui/BaloonBackFormUnit.h"
#include "client/ui/BaloonFrontFormUnit.h"
#include "client/ui/Desktop.h"
#include "client/ui/DesktopQuiet.h"
#include "client/ui/HelpFormUnit.h"
#include "client/ui/MainFormUnit.h"
#include "client/ui/MediaOutputs.h"
#include "client/ui/OptionsFormUnit.h"
#include "client/ui/Pictures.h"
#include "client/ui/UpdateFormUnit.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QStringList>

// The pictures live in the static library; its resources must be registered by name.
static void initResources() {
    Q_INIT_RESOURCE(icons);
    Q_INIT_RESOURCE(client);
}

namespace quenwick {

Forms& forms() {
    static Forms f;
    return f;
}

struct Application::Impl {
    LiveSettings settings;
    StatusMonitor monitor{settings};
    // The media and speech objects themselves are made on the first alert, not at start-up.
    AlertPlayer alerts{mediaSoundOutputFactory()};
    SpeechQueue speech{textToSpeechOutputFactory()};
    SoundFiles soundFiles;
    QStringList order;
    // Read and followed only while the user has sounds follow it: no bus traffic otherwise.
    std::unique_ptr<platform::DesktopQuiet> desktopQuiet;
    void followDesktopQuiet() {
        if (!desktopQuiet && settings::followsDesktopQuiet(settings.values()))
            desktopQuiet = std::make_unique<platform::DesktopQuiet>();
    }
};

namespace {
template <class T, class... Args> T* create(T*& slot, QStringList& order, Args&&... args) {
    slot = new T(std::forward<Args>(args)...);
    order << slot->objectName();
    return slot;
}

template <class T> void destroy(T*& slot) {
    delete slot;
    slot = nullptr;
}
} // namespace

Application::Application(std::unique_ptr<ProgramMutexes> mutexes) : d(new Impl) {
    initResources();
    // Every window of the program carries its picture; a window without its own takes this one.
    QApplication::setWindowIcon(pictures::appPicture());
    installAccessibleWindows();
    Forms& f = forms();
    create(f.ApplicationFrm, d->order);
    f.ApplicationFrm->adoptProgramMutexes(std::move(mutexes));
    create(f.MainForm, d->order, d->monitor, d->settings);
    create(f.OptionsForm, d->order, d->settings, d->monitor, d->alerts);
    create(f.HelpForm, d->order, d->settings);
    create(f.AboutForm, d->order);
    create(f.UpdateForm, d->order, d->settings);
    create(f.BaloonBackForm, d->order);
    create(f.BaloonFrontForm, d->order, f.BaloonBackForm);

    TApplicationFrm* frame = f.ApplicationFrm;
    QObject::connect(&d->monitor, &StatusMonitor::trayStateChanged, frame, &TApplicationFrm::SetTrayState);
    // Where the desktop has no tray, the main window stands in for the icon.
    TMainForm* main = f.MainForm;
    const auto followTray = [frame, main] {
        const std::optional<TrayState> state = frame->trayState();
        main->followTray(frame->trayHostPresent(), frame->trayHint(),
                         state ? TApplicationFrm::trayPicture(*state) : QIcon());
    };
    followTray();
    QObject::connect(frame, &TApplicationFrm::trayChanged, main, followTray);
    TOptionsForm* options = f.OptionsForm;
    // The closing save: the file through core, then the start-at-log-in step with its boxes.
    frame->setSaveAtClose([live = &d->settings, options](bool unattended) {
        if (SettingsStore(*live).save())
            options->applyStartup(unattended);
    });

    Impl* impl = d.get();
    // Closing or the session's end does not wait for a download: it is cancelled and leaves nothing.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &d->monitor, &StatusMonitor::cancelTransfers);

    // The summary's announcements: the balloon, then the sound or, once the tree is filled, speech.
    d->monitor.setAlertOutputs(&d->alerts, &d->speech);
    d->monitor.setDesktopQuietTest([impl] { return impl->desktopQuiet && impl->desktopQuiet->isQuiet(); });
    QObject::connect(&d->settings, &LiveSettings::changed, &d->monitor,
                     [impl] { impl->followDesktopQuiet(); });
    // The policy decides where an announcement goes; here it is only carried out. A notice that
    // no service took goes where the policy sends an undelivered one.
    TBaloonFrontForm* balloon = f.BaloonFrontForm;
    // The balloon rises by the tray: without one, notices go to the desktop's notification service.
    const auto balloonPlaceable = [frame] {
        return frame->trayHostPresent() && platformPlacesWindows(QGuiApplication::platformName());
    };
    d->monitor.setAnnouncementPlaces(balloonPlaceable, [frame] { return frame->canNotify(); });
    const auto announce = [frame, balloon](Announcement where, const DesktopNotice& notice) {
        switch (where) {
        case Announcement::Notice:
            frame->showNotice(notice);
            break;
        case Announcement::Balloon:
            balloon->showBalloon(notice.picture, notice.title);
            break;
        case Announcement::TrayMessage:
            frame->showNotification(notice.picture, notice.title);
            break;
        case Announcement::NoticeRefresh:
            frame->refreshNotice(notice);
            break;
        case Announcement::NoticeClose:
            frame->closeNotice();
            break;
        case Announcement::None:
            break;
        }
    };
    QObject::connect(&d->monitor, &StatusMonitor::announcementRequested, balloon, announce);
    QObject::connect(frame, &TApplicationFrm::noticeNotDelivered, balloon,
                     [announce, balloonPlaceable](TrayState picture, const QString& text) {
                         DesktopNotice plain;
                         plain.title = text;
                         plain.picture = picture;
                         announce(fallbackForUndeliveredNotice(balloonPlaceable()), plain);
                     });
    QObject::connect(frame, &TApplicationFrm::targetRequested, f.MainForm, &TMainForm::showTarget);
    QObject::connect(frame, &TApplicationFrm::muteRequested, &d->monitor, &StatusMonitor::muteFromNotice);
    QObject::connect(f.BaloonFrontForm, &TBaloonFrontForm::showMainRequested, frame,
                     &TApplicationFrm::piShowClick);
    const auto showError = [](const QString& message) { Desktop::instance().showError(nullptr, message); };
    QObject::connect(&d->alerts, &AlertPlayer::errorToShow, &d->alerts, showError);
    // Polls go on while speech is missing: told without a box that would take the keyboard.
    QObject::connect(&d->speech, &SpeechQueue::unavailable, frame,
                     [frame](const QString& message) { frame->showAside(TrayDisabled, message); });
    // A sound file that failed is reported again once its setting has changed.
    d->soundFiles = soundFilesOf(d->settings.values());
    QObject::connect(&d->settings, &LiveSettings::changed, &d->alerts, [impl] {
        const SoundFiles now = soundFilesOf(impl->settings.values());
        if (now.ErrorSound != impl->soundFiles.ErrorSound ||
            now.WarningSound != impl->soundFiles.WarningSound ||
            now.RecoverySound != impl->soundFiles.RecoverySound) {
            impl->soundFiles = now;
            impl->alerts.resetErrors();
        }
    });
}

Application::~Application() {
    Forms& f = forms();
    destroy(f.BaloonFrontForm);
    destroy(f.BaloonBackForm);
    destroy(f.UpdateForm);
    destroy(f.AboutForm);
    destroy(f.HelpForm);
    destroy(f.OptionsForm);
    destroy(f.MainForm);
    destroy(f.ApplicationFrm);
}

bool Application::runCreation() {
    Forms& f = forms();
    const auto running = [&f] { return !f.ApplicationFrm->closed(); };
    f.ApplicationFrm->FormCreate();
    if (running())
        f.MainForm->FormCreate();
    if (running())
        f.OptionsForm->FormCreate();
    // Once the settings are loaded: whether the desktop's quiet mode is to be followed.
    d->followDesktopQuiet();
    return running();
}

bool Application::start() {
    if (!runCreation())
        return false;
    forms().MainForm->show();
    return true;
}

LiveSettings& Application::settings() {
    return d->settings;
}

StatusMonitor& Application::monitor() {
    return d->monitor;
}

AlertPlayer& Application::alerts() {
    return d->alerts;
}

const QStringList& Application::creationOrder() const {
    return d->order;
}

} // namespace quenwick
