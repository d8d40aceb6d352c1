#include "Host.h"

#include "Downloader.h"

#include <QFileInfo>
#include <QProcess>
#include <QThread>

namespace quenwick::update {

bool RealHost::isOffline() {
    return quenwick::isOffline();
}

void RealHost::pause(int ms) {
    QThread::msleep(static_cast<unsigned long>(ms));
}

bool RealHost::startProgram(const QString& program) {
    return QProcess::startDetached(program, {}, QFileInfo(program).absolutePath());
}

} // namespace quenwick::update
