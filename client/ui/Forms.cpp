#include "Forms.h"

#include "AboutFormUnit.h"
#include "ApplicationForm.h"
#include "BaloonBackFormUnit.h"
#include "BaloonFrontFormUnit.h"
#include "HelpFormUnit.h"
#include "LiveSettings.h"
#include "MainFormUnit.h"
#include "OptionsFormUnit.h"
#include "StatusMonitor.h"
#include "UpdateFormUnit.h"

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
    QString mutexName;
    LiveSettings settings;
    StatusMonitor monitor{settings};
    QStringList order;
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

Application::Application(const QString& mutexName) : d(new Impl) {
    initResources();
    d->mutexName = mutexName;
    Forms& f = forms();
    create(f.ApplicationFrm, d->order);
    create(f.MainForm, d->order, d->monitor, d->settings);
    create(f.OptionsForm, d->order, d->settings, d->monitor);
    create(f.HelpForm, d->order);
    create(f.AboutForm, d->order);
    create(f.UpdateForm, d->order);
    create(f.BaloonBackForm, d->order);
    create(f.BaloonFrontForm, d->order);

    TApplicationFrm* frame = f.ApplicationFrm;
    QObject::connect(&d->monitor, &StatusMonitor::trayStateChanged, frame, &TApplicationFrm::SetTrayState);
    TOptionsForm* options = f.OptionsForm;
    frame->setSaveAtClose([options] { options->SaveSettings(); });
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
    f.ApplicationFrm->FormCreate(d->mutexName);
    if (running())
        f.MainForm->FormCreate();
    if (running())
        f.OptionsForm->FormCreate();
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

const QStringList& Application::creationOrder() const {
    return d->order;
}

} // namespace quenwick
