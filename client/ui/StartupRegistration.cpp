#include "client/ui/StartupRegistration.h"

#include "client/core/SettingsStore.h"
#include "client/core/Texts.h"
#include "client/ui/ApplicationForm.h"
#include "client/ui/Desktop.h"
#include "client/ui/Forms.h"
#include "client/ui/RemovableMedium.h"
#include "common/ProgramFolder.h"

#include <QCoreApplication>

namespace quenwick {

StartupRegistration::InitValue StartupRegistration::initIn(const QString& settingsPath) {
    return {[settingsPath] { return SettingsStore::readInit(settingsPath); },
            [settingsPath] { SettingsStore::markInitAsked(settingsPath); }};
}

StartupRegistration::StartupRegistration(QWidget* parent, InitValue init,
                                         std::function<void(bool)> showRegistered)
    : parent_(parent), init_(std::move(init)),
      showRegistered_(std::move(showRegistered)), entry_{QString::fromUtf8(texts::startupName),
                                                         QString::fromUtf8(texts::applicationTitle),
                                                         QCoreApplication::applicationFilePath(),
                                                         programFile(QStringLiteral("res/icons/app.svg"))},
      removable_([] { return platform::mayBeOnRemovableMedium(programFolder()); }) {}

bool StartupRegistration::IsInStartup() const {
    // Only an entry that starts this program is this program's: another installation's is
    // replaced when the user asks for the registration, and left alone otherwise.
    return platform::isSameProgram(platform::registeredProgram(entry_.name), entry_.program);
}

void StartupRegistration::WriteRunValue() const {
    platform::writeRunValue(entry_);
}

void StartupRegistration::DeleteRunValue() const {
    platform::deleteRunValue(entry_.name);
}

void StartupRegistration::InstallStartup(Boxes boxes) {
    if (IsInStartup())
        return;
    Desktop& desktop = Desktop::instance();
    // With nobody there to answer, the removable-medium question counts as Cancel.
    if (removable_() &&
        (boxes == Boxes::None ||
         !desktop.confirm(parent_, QString::fromUtf8(texts::removableQuestion), Desktop::Buttons::OkCancel)))
        return;
    WriteRunValue();
    if (boxes == Boxes::Shown)
        desktop.showMessage(parent_, QString::fromUtf8(texts::installedInStartup));
}

void StartupRegistration::RemoveStartup(Boxes boxes) {
    if (!IsInStartup())
        return;
    DeleteRunValue();
    if (boxes == Boxes::Shown)
        Desktop::instance().showMessage(parent_, QString::fromUtf8(texts::removedFromStartup));
}

void StartupRegistration::SyncStartupCheckBox() {
    showRegistered_(IsInStartup());
}

void StartupRegistration::AskRunAtStartup() {
    if (init_.read())
        return;
    const bool yes = Desktop::instance().confirm(parent_, QString::fromUtf8(texts::runAtStartupQuestion),
                                                 Desktop::Buttons::YesNo);
    // Ended while the question was open (a signal, the session's end, the tray's Close): nobody
    // answered, so it is asked again at the next start.
    const TApplicationFrm* frame = forms().ApplicationFrm;
    if (frame && frame->closed())
        return;
    if (yes)
        InstallStartup();
    init_.markAsked();
}

void StartupRegistration::applyStartup(bool wanted, Boxes boxes) {
    if (wanted)
        InstallStartup(boxes);
    else
        RemoveStartup(boxes);
}

} // namespace quenwick
