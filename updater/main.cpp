#include "MainFormUnit.h"
#include "ProgramFolder.h"
#include "UpdaterTexts.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(quenwick::update::texts::caption));
    // The window says when the program may end: not while an installation step is running.
    QApplication::setQuitOnLastWindowClosed(false);
    quenwick::setProgramFolderFromExecutable();

    const QStringList arguments = QApplication::arguments();
    quenwick::update::RealHost host;
    quenwick::update::TMainForm form(arguments.size() > 1 ? arguments.at(1) : QString(), host);
    QObject::connect(&form, &quenwick::update::TMainForm::finished, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    form.show();
    return QApplication::exec();
}
