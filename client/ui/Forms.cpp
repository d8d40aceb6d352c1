#include "Forms.h"

#include "AboutFormUnit.h"
#include "ApplicationForm.h"
#include "BaloonBackFormUnit.h"
#include "BaloonFrontFormUnit.h"
#include "HelpFormUnit.h"
#include "MainFormUnit.h"
#include "OptionsFormUnit.h"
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
    Forms& f = forms();
    create(f.ApplicationFrm, d->order, mutexName);
    create(f.MainForm, d->order);
    create(f.OptionsForm, d->order);
    create(f.HelpForm, d->order);
    create(f.AboutForm, d->order);
    create(f.UpdateForm, d->order);
    create(f.BaloonBackForm, d->order);
    create(f.BaloonFrontForm, d->order);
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

void Application::start() {
    forms().MainForm->show();
}

const QStringList& Application::creationOrder() const {
    return d->order;
}

} // namespace quenwick
