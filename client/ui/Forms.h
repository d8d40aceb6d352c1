#pragma once

#include "client/core/ProgramMutex.h"

#include <QString>
#include <memory>

namespace quenwick {

class AlertPlayer;
class LiveSettings;
class StatusMonitor;
class TApplicationFrm;
class TMainForm;
class TOptionsForm;
class THelpForm;
class TAboutForm;
class TUpdateForm;
class TBaloonBackForm;
class TBaloonFrontForm;

// The program's single instance of each window, reached by every other window.
struct Forms {
    TApplicationFrm* ApplicationFrm = nullptr;
    TMainForm* MainForm = nullptr;
    TOptionsForm* OptionsForm = nullptr;
    THelpForm* HelpForm = nullptr;
    TAboutForm* AboutForm = nullptr;
    TUpdateForm* UpdateForm = nullptr;
    TBaloonBackForm* BaloonBackForm = nullptr;
    TBaloonFrontForm* BaloonFrontForm = nullptr;
};

Forms& forms();

// Creates the live settings and the status monitor, then the eight windows in their fixed order,
// and destroys them in the reverse order. Constructors only build; the work of the start-up that
// may run the event loop (boxes, downloads) is start()'s.
class Application {
public:
    // `mutexes`: the named objects the start-up claimed (ProgramMutexes::claim).
    explicit Application(std::unique_ptr<ProgramMutexes> mutexes);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The frame's creation (named objects, default file), the main window's (version check), the
    // options dialog's (loading), then the main window is shown, whose showing starts the first
    // poll a second later. False when the program was closed on the way: there is no loop to run.
    bool start();
    // The creation work alone, the main window not shown.
    bool runCreation();

    LiveSettings& settings();
    StatusMonitor& monitor();
    AlertPlayer& alerts();

    // Object names of the windows in the order they were created.
    const QStringList& creationOrder() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace quenwick
