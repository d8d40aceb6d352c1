/*
 * Answers the window's questions from the real machine: pauses keep their full length, and
 * programs start detached in their own folder.
 */
#include "updater/ui/Host.h"

#include "common/Transfer.h"

#include <QFileInfo>
#include <QProcess>

namespace quenwick::update {

bool RealHost::isOffline() {
    return quenwick::isOffline();
}

int RealHost::pauseLength(int ms) {
    return ms;
}

bool RealHost::startProgram(const QString& program) {
    return QProcess::startDetached(program, {}, QFileInfo(program).absolutePath());
}

} // namespace quenwick::update
