#include "client/core/ProgramMutex.h"
#include "client/core/SignalWatcher.h"
#include "client/core/Texts.h"
#include "client/ui/ApplicationForm.h"
#include "client/ui/Desktop.h"
#include "client/ui/Forms.h"
#include "common/ProgramFolder.h"
#include "common/UpdateJournal.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(quenwick::texts::applicationTitle));
    // The frame is never shown and the status window only hides: the tray keeps the program alive.
    QApplication::setQuitOnLastWindowClosed(false);
    quenwick::setProgramFolderFromExecutable();
    // An update cut off half-way is undone before anything reads the program folder; a folder the
    // package manager owns never had one of ours.
    if (quenwick::programFolderIsUsersOwn())
        quenwick::recoverInterruptedUpdate(quenwick::programFolder());
    // Watched from the first moment: a request to end that comes before the windows exist waits
    // in the watcher until the loop can hand it to the frame.
    quenwick::platform::SignalWatcher watcher;

    const QString name = QString::fromUtf8(quenwick::texts::mutexName);
    // The per-user lock decides: a second start hands over to the running program and ends.
    quenwick::ProgramMutexes::Claim how{};
    std::unique_ptr<quenwick::ProgramMutexes> claimed = quenwick::ProgramMutexes::claim(name, 5000, &how);
    // A holder that never answers, or no lock at all, is said rather than passed over in silence.
    if (const QString why = quenwick::ProgramMutexes::claimMessage(how); !why.isEmpty())
        quenwick::Desktop::instance().showError(nullptr, why);
    if (!claimed)
        return 0;

    quenwick::Application tolvane(std::move(claimed));
    // A request to end from the system or the desktop session closes the program as its own
    // Close command does: settings saved, named objects gone.
    quenwick::TApplicationFrm* frame = quenwick::forms().ApplicationFrm;
    QObject::connect(&watcher, &quenwick::platform::SignalWatcher::terminationRequested, frame,
                     &quenwick::TApplicationFrm::endSession);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, frame,
                     &quenwick::TApplicationFrm::endSession);
    if (!tolvane.start())
        return 0;
    return QApplication::exec();
}
