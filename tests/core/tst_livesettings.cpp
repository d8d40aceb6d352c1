// The live settings, the decisions taken from them, and the monitor's ends of a poll that never
// reaches the service.
#include "client/core/LiveSettings.h"
#include "client/core/SettingsFile.h"
#include "client/core/StatusMessages.h"
#include "client/core/StatusMonitor.h"
#include "common/ProgramFolder.h"
#include "tests/support/DemoService.h"
#include "tests/support/StatusMonitorProbe.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

using namespace quenwick;
using quenwick::test::DemoService;

namespace {
// The code shown, as the rows give it: -1 for none.
template <class Code> int codeOf(std::optional<Code> code) {
    // The rows keep their codes in plain int columns, so an empty optional needs an int of its
    // own. 0 could not serve, since it is a real message ("Software is inactive.").
    return code ? int(*code) : -1;
}
} // namespace

// Active with the demo service's account, no alerts.
void withDemoAccount(Settings& s) {
    s.active = true;
    s.username = DemoService::defaultUser;
    s.apiKey = QString::fromUtf8(DemoService::defaultKey);
    s.use = 0;
}

// addColumn and QFETCH need the type declared to the meta-type system. The macro has to stand
// outside every namespace and before applyDecision_data uses the type.
Q_DECLARE_METATYPE(ApplyDecision::Timer)

class LiveSettingsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void messageWords_data();
    void messageWords();
    void defaultFileWords();
    void applyDecision_data();
    void applyDecision();
    void requestDecision_data();
    void requestDecision();
    void changedOncePerRealChange();
    void pollEndsWithoutTheService_data();
    void pollEndsWithoutTheService();
    void treeHearsOncePerCycle();
    void pollAskedForInEveryState_data();
    void pollAskedForInEveryState();

private:
    // One service for the whole run. Its queue of answers and its request log outlive a row, so
    // the polling tests clear what they rely on before they queue their own answers.
    std::unique_ptr<DemoService> demo_;
    std::unique_ptr<QTemporaryDir> dir_;
};

// Qt Test calls this once before the first test. A check that fails here skips the tests, so none
// of them waits for a service that did not start.
void LiveSettingsTest::initTestCase() {
    demo_ = std::make_unique<DemoService>();
    QVERIFY2(demo_->isRunning(), qPrintable(demo_->errorString()));
}

// Qt Test calls this before each data row, not just before each test function. A row thus starts
// in an empty program folder, and a settings.ini or rec.dat found later was put there during that
// row.
void LiveSettingsTest::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    setProgramFolder(dir_->path());
}

void LiveSettingsTest::messageWords_data() {
    QTest::addColumn<unsigned>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("tray"); // -1: left alone
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("link");
    QTest::newRow("0") << 0u << "Software is inactive." << 4 << 100 << false;
    QTest::newRow("1") << 1u << "No user name or api key." << 5 << 100 << false;
    QTest::newRow("2") << 2u << "Wrong username." << 5 << 100 << false;
    QTest::newRow("3") << 3u << "Wrong API key." << 5 << 100 << false;
    QTest::newRow("4") << 4u << "No monitoring targets found." << 4 << 100 << false;
    QTest::newRow("5") << 5u << "Error occurred." << 4 << 100 << false;
    QTest::newRow("6") << 6u << "No connection." << 4 << 100 << false;
    QTest::newRow("7") << 7u << "No targets matching your criteria." << -1 << 100 << false;
    QTest::newRow("8") << 8u
                       << "You must enter a valid Zarnell username and key before monitoring the status of "
                          "your targets."
                       << 4 << 150 << true;
}

// Checks a table entry against its row, then sends the same code through a monitor. Row 1, for
// example, must turn the tray to 5 with the hint "No user name or api key."; row 7 must leave
// TrayDownWarning and its hint as they were.
void LiveSettingsTest::messageWords() {
    QFETCH(unsigned, code);
    QFETCH(QString, text);
    QFETCH(int, tray);
    QFETCH(int, height);
    QFETCH(bool, link);
    // Comes before the indexing: the rows use codes 0 to 8, and a shorter table would be read past
    // its end. A tenth message fails here too, instead of going unnoticed without a row.
    QCOMPARE(statusMessages.size(), size_t(9));
    const StatusMessage& m = statusMessages[code];
    QCOMPARE(QString::fromUtf8(m.text), text);
    QCOMPARE(m.trayState, tray);
    QCOMPARE(m.panelHeight, height);
    QCOMPARE(m.accountLink, link);

    // The monitor sets the tray by the same words, the hint telling them, or leaves it alone.
    LiveSettings settings;
    StatusMonitor monitor(settings);
    // The hint is one that no row's message sets, so "left alone" can be told from "set" and from
    // "emptied".
    StatusMonitorProbe::setTrayState(monitor, TrayDownWarning, QStringLiteral("1 down and 1 warning"));
    QSignalSpy shown(&monitor, &StatusMonitor::messageShown);
    StatusMonitorProbe::showMessage(monitor, MessageCode(code));
    QCOMPARE(shown.size(), 1);
    QCOMPARE(codeOf(monitor.shownMessage()), int(code));
    QCOMPARE(codeOf(monitor.trayState()), tray < 0 ? int(TrayDownWarning) : tray);
    QCOMPARE(monitor.trayHint(), tray < 0 ? QStringLiteral("1 down and 1 warning") : text);
    // Without the wish to be told why nothing is watched, the hint is empty.
    settings.edit([](Settings& s) { s.alertOnMonitorFailure = false; });
    // The same message once more: the monitor has to look at the live settings when it shows a
    // message, as the setting changed after the monitor was built. Row 7 still keeps the old hint
    // rather than emptying it.
    StatusMonitorProbe::showMessage(monitor, MessageCode(code));
    QCOMPARE(monitor.trayHint(), tray < 0 ? QStringLiteral("1 down and 1 warning") : QString());
}

void LiveSettingsTest::defaultFileWords() {
    // Compared byte by byte, so the order of sections and keys, the CR LF line ends and the
    // backslashes in the sound paths all count.
    const QByteArray expected = "[Placement]\r\n"
                                "Top=145\r\n"
                                "Left=720\r\n"
                                "Width=250\r\n"
                                "Height=577\r\n"
                                "[User]\r\n"
                                "Username=\r\n"
                                "API=\r\n"
                                "[Main]\r\n"
                                "Active=1\r\n"
                                "UPDInt=1\r\n"
                                "Show=0\r\n"
                                "Sort=0\r\n"
                                "Init=0\r\n"
                                "[Alerts]\r\n"
                                "UsePopups=1\r\n"
                                "Use=1\r\n"
                                "Time=1\r\n"
                                "SilentEnabled=0\r\n"
                                "SilentFrom=22:00\r\n"
                                "SilentTo=08:00\r\n"
                                "WarningSound=res\\sounds\\Default\\warning.mp3\r\n"
                                "ErrorSound=res\\sounds\\Default\\error.mp3\r\n"
                                "RecoverySound=res\\sounds\\Default\\recovery.mp3\r\n";
    QCOMPARE(settings::defaultText(), expected);
}

void LiveSettingsTest::applyDecision_data() {
    QTest::addColumn<bool>("active");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("startPolling");
    QTest::addColumn<ApplyDecision::Timer>("timer");
    QTest::addColumn<int>("message");
    using D = ApplyDecision;
    // Inactive outranks the rest: it gives message 0 and a stopped timer whether or not the
    // account is filled, and even with startPolling set.
    QTest::newRow("inactive, filled") << false << "u"
                                      << "k" << true << D::Stop << 0;
    QTest::newRow("inactive, empty") << false << ""
                                     << "" << true << D::Stop << 0;
    // With active set, the account decides. Both parts empty give message 8, the one with the
    // account link; one part missing gives message 1, whichever it is.
    QTest::newRow("both empty") << true << ""
                                << "" << true << D::Stop << 8;
    QTest::newRow("no key") << true << "u"
                            << "" << true << D::Stop << 1;
    QTest::newRow("no user name") << true << ""
                                  << "k" << false << D::Stop << 1;
    // Only a complete account starts the timer, and startPolling then picks how: true also asks
    // for a poll now, false only for a stopped timer to be started.
    QTest::newRow("filled, OK") << true << "u"
                                << "k" << true << D::StartAndPollNow << -1;
    QTest::newRow("filled, loading") << true << "u"
                                     << "k" << false << D::StartIfStopped << -1;
}

void LiveSettingsTest::applyDecision() {
    QFETCH(bool, active);
    QFETCH(QString, user);
    QFETCH(QString, key);
    QFETCH(bool, startPolling);
    QFETCH(ApplyDecision::Timer, timer);
    QFETCH(int, message);
    Settings s;
    s.active = active;
    s.username = user;
    s.apiKey = key;
    const ApplyDecision d = decideApplySettings(s, startPolling);
    QCOMPARE(d.timer, timer);
    QCOMPARE(d.message, message);
}

// A request is held back less readily than the timer in applyDecision_data: there a missing key
// alone gives message 1, here it gives -1 and the request goes out. Both agree on 8 for an empty
// account while active and on 0 for inactive.
void LiveSettingsTest::requestDecision_data() {
    QTest::addColumn<bool>("active");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("message");
    QTest::newRow("active, both empty") << true << ""
                                        << "" << 8;
    QTest::newRow("inactive, both empty") << false << ""
                                          << "" << 0;
    QTest::newRow("inactive, filled") << false << "u"
                                      << "k" << 0;
    // One credential: the request goes out and the service's answer decides.
    QTest::newRow("no key") << true << "u"
                            << "" << -1;
    QTest::newRow("no user name") << true << ""
                                  << "k" << -1;
    QTest::newRow("filled") << true << "u"
                            << "k" << -1;
}

void LiveSettingsTest::requestDecision() {
    QFETCH(bool, active);
    QFETCH(QString, user);
    QFETCH(QString, key);
    QFETCH(int, message);
    Settings s;
    s.active = active;
    s.username = user;
    s.apiKey = key;
    QCOMPARE(decideRequestMessage(s), message);
}

// Runs the steps in order on one LiveSettings, each starting from what the one before left. The
// order is part of the test: "the same time again" expects no signal only because "a new time" has
// just stored 07:00.
void LiveSettingsTest::changedOncePerRealChange() {
    LiveSettings live;
    QSignalSpy changed(&live, &LiveSettings::changed);
    struct Step {
        const char* what;
        std::function<void()> act;
        int emitted;
    };
    const Settings same = live.values();
    Settings other = same;
    other.silentTo = QTime(7, 0);
    const Step steps[] = {
        {"equal values", [&] { live.setValues(same); }, 0},
        {"an edit that changes nothing", [&] { live.edit([](Settings& s) { s.use = s.use; }); }, 0},
        {"a new time", [&] { live.setValues(other); }, 1},
        {"the same time again", [&] { live.setValues(other); }, 0},
        {"a user name", [&] { live.edit([](Settings& s) { s.username = QStringLiteral("u"); }); }, 1},
        {"the same user name", [&] { live.edit([](Settings& s) { s.username = QStringLiteral("u"); }); }, 0},
        {"two keys in one edit",
         [&] {
             // Two assignments, one signal: the edit is announced as a whole, not key by key.
             live.edit([](Settings& s) {
                 s.use = 2;
                 s.time = 0;
             });
         },
         1},
        {"the placement", [&] { live.edit([](Settings& s) { s.placement.width = 300; }); }, 1},
        {"start at log-in", [&] { live.setRunAtStartup(true); }, 1},
        {"start at log-in again", [&] { live.setRunAtStartup(true); }, 0},
    };
    for (const Step& step : steps) {
        changed.clear();
        step.act();
        QVERIFY2(changed.size() == step.emitted, step.what);
    }
    // The later edits must keep what the earlier ones stored, and alertSettings() must show the
    // two keys set in one edit.
    QCOMPARE(live.values().username, QStringLiteral("u"));
    QCOMPARE(live.alertSettings().Use, 2);
    QCOMPARE(live.alertSettings().Time, 0);
}

void LiveSettingsTest::pollEndsWithoutTheService_data() {
    QTest::addColumn<bool>("offline");
    QTest::addColumn<bool>("active");
    QTest::addColumn<QString>("user");
    QTest::addColumn<int>("message");
    QTest::addColumn<int>("tray");
    QTest::addColumn<bool>("requested");
    QTest::newRow("offline") << true << true << DemoService::defaultUser << int(MsgNoConnection)
                             << int(TrayDisabled) << false;
    QTest::newRow("inactive") << false << false << DemoService::defaultUser << int(MsgInactive)
                              << int(TrayDisabled) << false;
    QTest::newRow("no account") << false << true << "" << int(MsgNoAccount) << int(TrayDisabled) << false;
    // The same monitor online does ask: the rows above are not quiet by accident.
    QTest::newRow("online") << false << true << DemoService::defaultUser << -1 << int(TrayOK) << true;
}

// Runs one poll per row up to pollFinished, which has to come even when no request is sent, then
// checks the message, the tray and the service's log. The log is what tells a poll that ended
// early from one that asked and failed.
void LiveSettingsTest::pollEndsWithoutTheService() {
    QFETCH(bool, offline);
    QFETCH(bool, active);
    QFETCH(QString, user);
    QFETCH(int, message);
    QFETCH(int, tray);
    QFETCH(bool, requested);
    {
        // StatusBase points the monitor's requests at the demo service. The block matters: leaving
        // it destroys the QFile, which flushes and closes it before the monitor is built.
        QFile f(programFile(QStringLiteral("settings.ini")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Service]\r\nStatusBase=" + demo_->baseUrl().toUtf8() + "\r\n");
    }
    QVERIFY(demo_->clearQueue());
    QVERIFY(demo_->clearLog());
    // Queued for the quiet rows too, which leave it unused; that is why the queue is emptied
    // first. In the online row the single UP target gives TrayOK.
    QVERIFY(demo_->queueRawLines({"1;Mail;Rome;x;x;UP"}));
    LiveSettings live;
    live.edit([&](Settings& s) {
        s.active = active;
        s.username = user;
        // Both parts are emptied together. With the key left in, the request would go out
        // (requestDecision_data, "no user name") and the row would not end in MsgNoAccount.
        s.apiKey = user.isEmpty() ? QString() : QString::fromUtf8(DemoService::defaultKey);
        s.use = 0;
    });
    StatusMonitor monitor(live);
    // Replaces the monitor's own test, so the result does not depend on the network of the machine
    // the test runs on.
    monitor.setOfflineTest([offline] { return offline; });
    QSignalSpy finished(&monitor, &StatusMonitor::pollFinished);
    QSignalSpy loading(&monitor, &StatusMonitor::loadingChanged);
    monitor.RefreshStatus();
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(codeOf(monitor.shownMessage()), message);
    QCOMPARE(codeOf(monitor.trayState()), tray);
    QVERIFY(!monitor.pollRunning());
    QCOMPARE(!demo_->requestLog().filter(QStringLiteral("/textserver.php")).isEmpty(), requested);
    // The loading feedback started; only a read answer ends it.
    QCOMPARE(loading.size(), requested ? 2 : 1);
    QVERIFY(!QFile::exists(programFile(QStringLiteral("rec.dat"))));
}

// The tree lets go of the targets once in a cycle, and only when it held them: every step of the
// cycle used to tell it again.
void LiveSettingsTest::treeHearsOncePerCycle() {
    {
        QFile f(programFile(QStringLiteral("settings.ini")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Service]\r\nStatusBase=" + demo_->baseUrl().toUtf8() + "\r\n");
    }
    QVERIFY(demo_->clearQueue());
    // Answers are used up in the order queued: three good ones for the first three polls, then the
    // refusal for the step "a service answer". A polling step added among them needs its answer at
    // the same place.
    for (int i = 0; i < 3; ++i)
        QVERIFY(demo_->queueRawLines({"1;Mail;Rome;x;x;UP", "2;Web;Oslo;x;x;DOWN"}));
    QVERIFY(demo_->queueRawLines({"Invalid username"}));
    LiveSettings live;
    live.edit(withDemoAccount);
    StatusMonitor monitor(live);
    monitor.setOfflineTest([] { return false; });
    QSignalSpy cleared(&monitor, &StatusMonitor::targetsCleared);
    QSignalSpy ready(&monitor, &StatusMonitor::targetsReady);
    QSignalSpy finished(&monitor, &StatusMonitor::pollFinished);

    // The steps share one monitor and depend on their order. The first finds no targets held, so
    // nothing is cleared; the second and third let two go and bring two back; the fourth lets them
    // go and gets none; the last therefore has nothing to let go of.
    const struct {
        const char* what;
        std::function<void()> act;
        bool poll;
        int cleared;
        int ready;
    } steps[] = {
        {"first cycle: nothing shown yet", [&] { monitor.RefreshStatus(); }, true, 0, 1},
        {"with the loading feedback", [&] { monitor.RefreshStatus(); }, true, 1, 1},
        {"a display choice", [&] { monitor.RequestStatus(); }, true, 1, 1},
        {"a service answer", [&] { monitor.RequestStatus(); }, true, 1, 0},
        {"a message over an empty tree", [&] { StatusMonitorProbe::showMessage(monitor, MsgNoConnection); },
         false, 0, 0},
    };
    for (const auto& step : steps) {
        cleared.clear();
        ready.clear();
        // Taken before the step acts, so that a poll ending within the call is still counted.
        // finished is not cleared between steps, hence the wait for one more than this.
        const qsizetype before = finished.size();
        step.act();
        if (step.poll)
            QTRY_VERIFY2(finished.size() == before + 1, step.what);
        QVERIFY2(cleared.size() == step.cleared, step.what);
        QVERIFY2(ready.size() == step.ready, step.what);
    }
}

// A poll asked for in any state of a running cycle waits for it and runs once after it; the
// response being read is never deleted under the reader.
void LiveSettingsTest::pollAskedForInEveryState_data() {
    // Picks the signal or timer that asks for the second poll in pollAskedForInEveryState(). A
    // name not listed there falls to its last branch, the one for "ended".
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("refresh"); // RefreshStatus, else RequestStatus
    QTest::newRow("requesting: the loading feedback") << "requesting" << true;
    QTest::newRow("downloading") << "downloading" << true;
    QTest::newRow("downloading, a display choice") << "downloading" << false;
    QTest::newRow("processing: before the reading") << "processing" << true;
    QTest::newRow("processing: the tree is filled") << "filled" << false;
    QTest::newRow("ended") << "ended" << true;
}

// Starts one poll and asks for a second at the moment the row names. Whatever the moment, the
// outcome must be the same: two polls end, two requests arrive, and the second answer is the one
// held.
void LiveSettingsTest::pollAskedForInEveryState() {
    QFETCH(QString, state);
    QFETCH(bool, refresh);
    {
        QFile f(programFile(QStringLiteral("settings.ini")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Service]\r\nStatusBase=" + demo_->baseUrl().toUtf8() + "\r\n");
    }
    QVERIFY(demo_->clearQueue());
    QVERIFY(demo_->clearLog());
    QVERIFY(demo_->queueRawLines({"1;First;Rome;x;x;UP"}));
    QVERIFY(demo_->queueRawLines({"2;Second;Oslo;x;x;UP"}));
    // Long enough that the download surely runs when the event loop next turns.
    QVERIFY(demo_->setFault(QStringLiteral("/textserver.php"), QStringLiteral("delay"),
                            {{"ms", 300}, {"times", 1}}));
    LiveSettings live;
    live.edit(withDemoAccount);
    StatusMonitor monitor(live);
    monitor.setOfflineTest([] { return false; });
    QSignalSpy finished(&monitor, &StatusMonitor::pollFinished);

    int asked = 0;
    bool runningWhenAsked = false;
    const auto ask = [&] {
        // The hooks stay connected, so the second cycle can call this again. The first call sees 0
        // and goes on; a later one sees 1 or more and returns, or each cycle would ask for the
        // next without end.
        if (asked++ > 0)
            return;
        // Read before asking, so it shows the state the request met and not one that the request
        // brought about.
        runningWhenAsked = monitor.pollRunning();
        if (refresh)
            monitor.RefreshStatus();
        else
            monitor.RequestStatus();
    };
    if (state == u"requesting")
        connect(&monitor, &StatusMonitor::loadingChanged, this, [&](bool on) {
            // loadingChanged comes at the end of loading as well; only its start is the moment
            // this row means.
            if (on)
                ask();
        });
    else if (state == u"downloading")
        QTimer::singleShot(0, this, ask);
    else if (state == u"processing")
        connect(&monitor, &StatusMonitor::trayStateChanged, this, [&](TrayState code) {
            if (code == TrayOK)
                ask();
        });
    else if (state == u"filled")
        connect(&monitor, &StatusMonitor::targetsReady, this, ask);
    else
        connect(&monitor, &StatusMonitor::pollFinished, this, ask);

    monitor.RefreshStatus();
    // Counts both ends, the first poll's and the asked one's. A request that was dropped would
    // leave the count at 1 and run into the 10 s limit.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 10000);
    QTest::qWait(50); // nothing more follows
    QCOMPARE(finished.size(), 2);
    QVERIFY(asked > 0); // the hook may fire again in the second cycle, which asks nothing more
    // In the row "ended" the hook runs inside pollFinished, and by then pollRunning() must already
    // be false; in the other rows it must still be true.
    QCOMPARE(runningWhenAsked, state != u"ended");
    QVERIFY(!monitor.pollRunning());
    QCOMPARE(demo_->requestLog().filter(QStringLiteral("/textserver.php")).size(), 2);
    QCOMPARE(codeOf(monitor.shownMessage()), -1);
    // The second answer replaces the first: one target, not two.
    QCOMPARE(monitor.targets().size(), 1);
    QCOMPARE(monitor.targets()[0]->labelText(), QStringLiteral("Second"));
    QVERIFY(!QFile::exists(programFile(QStringLiteral("rec.dat"))));
}

QTEST_MAIN(LiveSettingsTest)
#include "tst_livesettings.moc"
