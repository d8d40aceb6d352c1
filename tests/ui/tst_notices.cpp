// What the desktop's notifications say through a whole program: the real windows and monitor
// against the demo service, a notification service of the test's own on a private session bus
// (the test runs under dbus-run-session).
#include "client/core/AlertPlayer.h"
#include "client/core/Clock.h"
#include "client/core/StatusMonitor.h"
#include "client/ui/MainFormUnit.h"
#include "tests/notify/NotificationRecorder.h"
#include "tests/support/DemoService.h"
#include "tests/support/FixedClock.h"
#include "tests/ui/AppFixture.h"

#include <QAction>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <QTreeView>

using namespace quenwick;
using quenwick::test::codeOf;
using quenwick::test::NotificationRecorder;

namespace {

const QStringList alphaDown = {"11;Alpha;Berlin;x;x;DOWN", "22;Beta;Rome;x;x;UP"};
const QStringList betaDown = {"11;Alpha;Berlin;x;x;UP", "22;Beta;Rome;x;x;DOWN"};
const QStringList bothDown = {"11;Alpha;Berlin;x;x;DOWN", "22;Beta;Rome;x;x;DOWN"};
const QStringList allUp = {"11;Alpha;Berlin;x;x;UP", "22;Beta;Rome;x;x;UP"};

} // namespace

class NoticesTest : public test::AppFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void swapIsNamed();
    void heldBackNoticesKeepTheirContent();
    void quietDesktopPlaysNothing();
    void muteActionClosesWhatIsSaid();
    void noticeFollowsMutesAndRecoveries();
    void failingPollsAreTold();

private:
    void writeSettings(const QByteArray& extra = {});
    void startPolling();
    [[nodiscard]] bool poll(const QStringList& answer);
    // The notifications sent so far, "<summary> / <body>" each.
    QStringList said() const;

    std::unique_ptr<NotificationRecorder> recorder_;
    FixedClock clock_;
};

void NoticesTest::initTestCase() {
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run under dbus-run-session");
    startService();
}

void NoticesTest::init() {
    prepare();
    recorder_ = std::make_unique<NotificationRecorder>();
    QVERIFY(recorder_->start());
    clock_.now = QTime(12, 0);
    Clock::install(&clock_);
}

void NoticesTest::cleanup() {
    finish();
    recorder_.reset();
    Clock::install(nullptr);
}

void NoticesTest::writeSettings(const QByteArray& extra) {
    const QByteArray base = demo_->baseUrl().toUtf8();
    const QByteArray text = "[User]\r\nUsername=demo\r\nAPI=demo-key\r\n[Main]\r\nActive=1\r\nInit=1\r\n"
                            "[Alerts]\r\nUsePopups=1\r\nUse=1\r\nTime=1\r\n" +
                            extra + "[Desktop]\r\nNotifications=1\r\n[Service]\r\nStatusBase=" + base +
                            "\r\nSiteBase=" + base + "\r\n";
    QFile f(settingsPath());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

void NoticesTest::startPolling() {
    start();
    main()->show();
    main()->ShowTimer->stop(); // the test polls itself
}

bool NoticesTest::poll(const QStringList& answer) {
    const bool ok = demo_->queueRawLines(answer) && refreshAndWait();
    QTest::qWait(100); // the service's answers with the notification ids arrive
    return ok;
}

QStringList NoticesTest::said() const {
    QStringList text;
    for (const NotificationRecorder::Call& c : recorder_->calls)
        text << c.summary + QStringLiteral(" / ") + c.body;
    return text;
}

// One target recovers while another goes down: the counts stay, the news is told.
void NoticesTest::swapIsNamed() {
    writeSettings();
    startPolling();
    QVERIFY(poll(alphaDown));
    QVERIFY(poll(betaDown));
    QCOMPARE(said(),
             (QStringList{"1 target down / Down: Alpha", "1 target down / Down: Beta\nRecovered: Alpha"}));
    QCOMPARE(recorder_->calls.at(1).replaces, 41u);
}

// While Do Not Disturb holds sounds back each poll is a change again: the notice names the
// problem every time it is sent and is not sent again with the same words; when the hold ends
// the sound comes with it.
void NoticesTest::heldBackNoticesKeepTheirContent() {
    writeSettings("SilentEnabled=1\r\nSilentFrom=11:00\r\nSilentTo=13:00\r\n");
    startPolling();
    for (int i = 0; i < 3; ++i)
        QVERIFY(poll(alphaDown));
    QCOMPARE(said(), QStringList{"1 target down / Down: Alpha"});
    QVERIFY(!app_->alerts().hasOutput());
    clock_.now = QTime(13, 30);
    QVERIFY(poll(alphaDown));
    QCOMPARE(said(), (QStringList{"1 target down / Down: Alpha", "1 target down / Down: Alpha"}));
}

// A desktop in its own quiet mode: no sound reaches the player while problems come and go.
void NoticesTest::quietDesktopPlaysNothing() {
    writeSettings();
    startPolling();
    QSignalSpy alerts(&app_->monitor(), &StatusMonitor::alertRequested);
    app_->monitor().setDesktopQuietTest([] { return true; });
    for (const QStringList& answer : {alphaDown, betaDown, alphaDown, allUp})
        QVERIFY(poll(answer));
    QVERIFY(alerts.size() >= 3); // the changes called for them
    QVERIFY(!app_->alerts().hasOutput());
}

// The notice's own mute action: with nothing left to alert about, the notice goes.
void NoticesTest::muteActionClosesWhatIsSaid() {
    writeSettings();
    startPolling();
    QVERIFY(poll(alphaDown));
    QCOMPARE(recorder_->calls.size(), 1);
    QCOMPARE(recorder_->calls.at(0).actions.mid(2), (QStringList{"mute", "Mute until it recovers"}));
    recorder_->invoke(41, QStringLiteral("mute"));
    QTRY_COMPARE(recorder_->closed, QList<uint>{41});
    QVERIFY(app_->monitor().isMuted(11));
    QCOMPARE(frame()->trayHint(), QStringLiteral("No alerts: 1 muted target down"));
    QCOMPARE(codeOf(frame()->trayState()), int(TrayOK));
}

// A mute made in the tree, and the last problem recovering, both replace the notice on screen.
void NoticesTest::noticeFollowsMutesAndRecoveries() {
    writeSettings();
    startPolling();
    QVERIFY(poll(bothDown));
    QCOMPARE(recorder_->calls.at(0).actions.mid(2), (QStringList{"mute", "Mute until they recover"}));
    main()->MainTree->setCurrentIndex(main()->MainTree->model()->index(0, 0));
    main()->miMute->trigger();
    QTRY_COMPARE(recorder_->calls.size(), 2);
    QCOMPARE(said().at(1), QStringLiteral("1 target down, 1 muted / Down: Beta"));
    QCOMPARE(recorder_->calls.at(1).replaces, 41u);
    QTest::qWait(100);
    // Beta recovers; Alpha, muted, is still down: the notice says so, and offers no mute.
    QVERIFY(poll({"11;Alpha;Berlin;x;x;DOWN", "22;Beta;Rome;x;x;UP"}));
    QCOMPARE(said().at(2), QStringLiteral("No alerts: 1 muted target down / Recovered: Beta"));
    QCOMPARE(recorder_->calls.at(2).actions.size(), 2);
    // Nothing stale is left to replace, and an unchanged poll sends nothing.
    QVERIFY(poll({"11;Alpha;Berlin;x;x;DOWN", "22;Beta;Rome;x;x;UP"}));
    QCOMPARE(recorder_->calls.size(), 3);
}

// Polls that keep failing are told once, with the reason in words; the tray's hint says it; the
// first good poll says monitoring is back.
void NoticesTest::failingPollsAreTold() {
    writeSettings();
    startPolling();
    QVERIFY(poll(allUp));
    QVERIFY(demo_->setFault(QStringLiteral("/textserver.php"), QStringLiteral("status"),
                            {{QStringLiteral("code"), 503}, {QStringLiteral("times"), 3}}));
    QVERIFY(poll(allUp));
    QCOMPARE(recorder_->calls.size(), 0); // one failed poll is a blink
    QCOMPARE(frame()->trayHint(), QStringLiteral("No connection."));
    // The panel tells why, to the mouse and to a screen reader, with the address but never its key.
    const QString detail = main()->MessageLabel->accessibleDescription();
    QVERIFY2(detail.startsWith(QStringLiteral("Download of ") + demo_->baseUrl() +
                               QStringLiteral("/textserver.php")) &&
                 detail.endsWith(QStringLiteral("failed: the server answered 503 Service Unavailable")),
             qPrintable(detail));
    QCOMPARE(main()->MessageLabel->toolTip(), detail);
    QVERIFY(!detail.contains(QStringLiteral("demo-key")));
    clock_.now = QTime(12, 5);
    QVERIFY(poll(allUp));
    const QString failing = QStringLiteral(
        "Quenwick cannot check your targets since 12:00: the service answered 503 Service Unavailable");
    QCOMPARE(said(), QStringList{failing + QStringLiteral(" / ")});
    QCOMPARE(frame()->trayHint(), failing);
    QVERIFY(poll(allUp));
    QCOMPARE(recorder_->calls.size(), 1); // once per failure
    QVERIFY(demo_->clearFaults());
    QVERIFY(poll(allUp));
    QCOMPARE(said().last(), QStringLiteral("Quenwick checks your targets again / "));
    QCOMPARE(frame()->trayHint(), QStringLiteral("All targets OK"));
    QCOMPARE(app_->monitor().messageDetail(), QString());
}

QTEST_MAIN(NoticesTest)
#include "tst_notices.moc"
