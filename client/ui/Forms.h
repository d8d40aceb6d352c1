#pragma once

#include <QString>
#include <memory>

namespace quenwick {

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

// Creates the eight windows in their fixed order and destroys them in the reverse order.
class Application {
public:
    explicit Application(const QString& mutexName);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Shows the main window, whose showing starts the first poll a second later.
    void start();

    // Object names of the windows in the order they were created.
    const QStringList& creationOrder() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace quenwick
