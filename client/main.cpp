#include "Forms.h"
#include "Pictures.h"
#include "ProgramFolder.h"
#include "ProgramMutex.h"
#include "Texts.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(quenwick::texts::applicationTitle));
    // The frame is never shown and the status window only hides: the tray keeps the program alive.
    QApplication::setQuitOnLastWindowClosed(false);
    quenwick::setProgramFolderFromExecutable();

    const QString name = QString::fromUtf8(quenwick::texts::mutexName);
    if (quenwick::ProgramMutexes::handOver(name))
        return 0;

    quenwick::Application tolvane(name);
    QApplication::setWindowIcon(QIcon(QString::fromLatin1(quenwick::pictures::app)));
    if (!tolvane.start())
        return 0;
    return QApplication::exec();
}
