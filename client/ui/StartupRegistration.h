#pragma once

#include "client/ui/Autostart.h"

#include <QString>
#include <functional>

class QWidget;

namespace quenwick {

// The registration to start the program at log-in as the options dialog runs it: the first-run
// question, the removable-medium question, the confirmations and the check box that shows the
// registration. Boxes go through the desktop seam; errors are thrown as quenwick::Error for the
// caller's handler, which shows them and ends the load or save that called.
class StartupRegistration {
public:
    // The Init value of settings.ini: whether the first-run question was asked.
    struct InitValue {
        std::function<bool()> read;
        std::function<void()> markAsked; // throws when it cannot be written
    };
    // Init in the settings file at path, read and written at each use.
    static InitValue initIn(const QString& settingsPath);

    // parent owns the boxes; showRegistered sets the check box.
    StartupRegistration(QWidget* parent, InitValue init, std::function<void(bool)> showRegistered);

    // What is registered; by default the running program and its picture in the program folder.
    void setEntry(platform::AutostartEntry entry) { entry_ = std::move(entry); }
    const platform::AutostartEntry& entry() const { return entry_; }
    // Whether registering asks the removable-medium question first; by default the platform
    // decides for the program folder.
    void setRemovableQuestion(std::function<bool()> applies) { removable_ = std::move(applies); }

    // Whether boxes may be shown: not when the session ends and nobody is there to answer.
    enum class Boxes { Shown, None };

    // True when the registration starts this program (entry().program).
    bool IsInStartup() const;
    void WriteRunValue() const;
    void DeleteRunValue() const;
    // Registers unless registered already, after the removable-medium question where it applies,
    // and confirms. Without boxes the question counts as Cancel and nothing is confirmed.
    void InstallStartup(Boxes boxes = Boxes::Shown);
    // Removes this program's registration and confirms; nothing when there is none.
    void RemoveStartup(Boxes boxes = Boxes::Shown);
    // Shows the registration in the check box.
    void SyncStartupCheckBox();
    // The first-run question; Init is written whatever the answer, unless registering failed or
    // the program was ended while the question was open.
    void AskRunAtStartup();
    // The save's step: brings the registration to the check box's state.
    void applyStartup(bool wanted, Boxes boxes = Boxes::Shown);

private:
    QWidget* parent_;
    InitValue init_;
    std::function<void(bool)> showRegistered_;
    platform::AutostartEntry entry_;
    std::function<bool()> removable_;
};

} // namespace quenwick
