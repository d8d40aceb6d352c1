#include "ProgramFolder.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    quenwick::setProgramFolderFromExecutable();
    return 0;
}
