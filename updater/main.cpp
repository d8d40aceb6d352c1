#include "common/ProgramFolder.h"
#include "updater/ProgramHook.h"
#include "updater/UpdateKey.h"
#include "updater/ui/UpdaterMainForm.h"
#include "updater/ui/UpdaterTexts.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char* argv[]) {
    // Qt takes its own options (-platform, -platformpluginpath, -display, ...) from the words it is
    // given, and the version comes from the service: Qt gets the program's name alone.
    static char fallbackName[] = "update";
    int qtArgc = 1;
    char* qtArgv[] = {argc > 0 && argv[0] ? argv[0] : fallbackName, nullptr};
    QApplication app(qtArgc, qtArgv);
    QApplication::setApplicationName(QString::fromUtf8(quenwick::update::texts::caption));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/app.svg")));
    // The window says when the program may end: not while an installation step is running.
    QApplication::setQuitOnLastWindowClosed(false);
    quenwick::setProgramFolderFromExecutable();

    // Only the first argument is read; the window checks that it looks like a version.
    const QString firstArgument = argc > 1 && argv[1] ? QString::fromLocal8Bit(argv[1]) : QString();
    quenwick::update::TMainForm::installAccessibility();
    const std::unique_ptr<quenwick::update::ProgramHook> hook = quenwick::update::makeProgramHook();
    quenwick::update::TMainForm form(firstArgument, hook->host());
    form.builtInKey = QString::fromLatin1(quenwick::update::builtInUpdateKey);
    hook->attach(form);
    QObject::connect(&form, &quenwick::update::TMainForm::finished, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    form.show();
    return QApplication::exec();
}
