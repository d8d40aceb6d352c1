#pragma once

// The real program's windows against the demo service, each test in a program folder of its own.
#include "client/core/StatusMonitor.h"
#include "client/ui/ApplicationForm.h"
#include "client/ui/Forms.h"
#include "client/ui/MainFormUnit.h"
#include "common/ProgramFolder.h"
#include "tests/support/DemoService.h"
#include "tests/support/TestDesktop.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>

namespace quenwick::test {

// A message or tray code as the test rows give it: -1 for none.
template <class Code> int codeOf(std::optional<Code> code) {
    return code ? int(*code) : -1;
}

class AppFixture : public QObject {
protected:
    // For initTestCase.
    void startService() {
        demo_ = std::make_unique<DemoService>();
        QVERIFY2(demo_->isRunning(), qPrintable(demo_->errorString()));
    }

    // For init: a fresh program folder, desktop and named objects; the service back at its start.
    void prepare() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        // Start-at-log-in entries go into the test's own folder, never the user's.
        qputenv("XDG_CONFIG_HOME", dir_->filePath(QStringLiteral("config")).toUtf8());
        // Kept since-times too.
        qputenv("XDG_STATE_HOME", dir_->filePath(QStringLiteral("state")).toUtf8());
        setProgramFolder(dir_->path());
        desktop_ = std::make_unique<TestDesktop>();
        mutexName_ = QStringLiteral("QuenwickTest-%1-%2-%3")
                         .arg(QString::fromLatin1(metaObject()->className()))
                         .arg(QCoreApplication::applicationPid())
                         .arg(++round_);
        QVERIFY(demo_->clearQueue());
        QVERIFY(demo_->clearFaults());
        QVERIFY(demo_->clearLog());
        QVERIFY(demo_->setVersion(QStringLiteral("1.0")));
    }

    // For cleanup.
    void finish() {
        app_.reset();
        desktop_.reset();
    }

    // The windows made and their creation work done, the start-up's version check included; the
    // main window not shown.
    void start() {
        app_ = std::make_unique<Application>(ProgramMutexes::claim(mutexName_));
        app_->runCreation();
        QTRY_VERIFY_WITH_TIMEOUT(!app_->monitor().versionCheckRunning(), 30000);
    }

    // A whole poll cycle, which runs on the event loop: true once it has ended.
    [[nodiscard]] bool refreshAndWait() {
        QSignalSpy finished(&app_->monitor(), &StatusMonitor::pollFinished);
        main()->monitor().RefreshStatus();
        return !finished.isEmpty() || finished.wait(30000);
    }

    QString settingsPath() const { return dir_->filePath(QStringLiteral("settings.ini")); }
    TMainForm* main() const { return forms().MainForm; }
    TApplicationFrm* frame() const { return forms().ApplicationFrm; }

    std::unique_ptr<DemoService> demo_;
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<TestDesktop> desktop_;
    std::unique_ptr<Application> app_;
    QString mutexName_;
    int round_ = 0;
};

} // namespace quenwick::test
