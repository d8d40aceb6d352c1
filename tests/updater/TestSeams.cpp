/*
 * Reads the test switches from the environment once, at construction. The commit hook is installed
 * right then, while the window's timer and status output have to wait until attach() is given the
 * form.
 */
#include "tests/updater/TestSeams.h"

#include "updater/core/StagedInstall.h"
#include "updater/ui/UpdaterMainForm.h"

#include <QThread>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

namespace quenwick::update {

TestSeams::TestSeams() {
    // Zero means off, and toInt() also gives 0 for text that is no number.
    int stopAfter = 0;
    int stepDelayMs = 0;
    const QList<QByteArray> words = qgetenv("QUENWICK_TEST_SEAMS").split(',');
    for (const QByteArray& word : words) {
        if (word == "fast")
            host_.fast = true;
        else if (word == "status")
            status_ = true;
        else if (word.startsWith("stop="))
            stopAfter = word.mid(5).toInt();
        else if (word.startsWith("stepdelay="))
            stepDelayMs = word.mid(10).toInt();
    }
    if (stopAfter > 0 || stepDelayMs > 0) {
        StagedInstall::setCommitStepHook([stopAfter, stepDelayMs](int step) {
            if (step == stopAfter)
                ::_exit(77); // as a kill would: no destructor, no clean-up
            if (stepDelayMs > 0)
                QThread::msleep(static_cast<unsigned long>(stepDelayMs));
        });
    }
}

void TestSeams::attach(TMainForm& form) {
    if (host_.fast)
        form.ShowTimer->setInterval(0);
    if (status_) {
        QObject::connect(&form, &TMainForm::statusShown, [](const QString& text) {
            std::fprintf(stdout, "status: %s\n", text.toUtf8().constData());
            // Output to a pipe is buffered, so without the flush a waiting test would not see the
            // line in time, and a kill would lose it.
            std::fflush(stdout);
        });
    }
}

std::unique_ptr<ProgramHook> makeProgramHook() {
    return std::make_unique<TestSeams>();
}

} // namespace quenwick::update
