#include "ProgramFolder.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zarnell Updater"));
    quenwick::setProgramFolderFromExecutable();
    return 0;
}
