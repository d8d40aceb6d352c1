#include "MainFormUnit.h"
#include "ProgramFolder.h"
#include "UpdaterTexts.h"

#include <QApplication>
#include <QIcon>

#ifdef QUENWICK_TEST_SEAMS
#include "TestSeams.h"
#endif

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
#ifdef QUENWICK_TEST_SEAMS
    quenwick::update::TestSeams seams;
    quenwick::update::Host& host = seams.host();
#else
    quenwick::update::RealHost realHost;
    quenwick::update::Host& host = realHost;
#endif
    quenwick::update::TMainForm form(firstArgument, host);
#ifdef QUENWICK_TEST_SEAMS
    seams.attach(form);
#endif
    QObject::connect(&form, &quenwick::update::TMainForm::finished, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    form.show();
    return QApplication::exec();
}
