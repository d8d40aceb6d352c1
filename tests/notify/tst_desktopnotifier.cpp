// The desktop notification that names the targets, against a notification service of the test's
// own on a private session bus (the test runs under dbus-run-session).
#include "client/ui/DesktopNotifier.h"
#include "client/ui/TrayIcon.h"
#include "tests/notify/NotificationRecorder.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

using namespace quenwick;
using quenwick::test::NotificationRecorder;

namespace {
DesktopNotice notice(const QString& body, QList<qint32> ids,
                     NoticeUrgency urgency = NoticeUrgency::Critical) {
    DesktopNotice n;
    n.title = QStringLiteral("2 targets down");
    n.body = body;
    n.urgency = urgency;
    n.picture = TrayDown;
    n.named = std::move(ids);
    if (urgency != NoticeUrgency::Low)
        n.problems = n.named;
    return n;
}
} // namespace

class DesktopNotifierTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sentAndReplaced_data();
    void sentAndReplaced();
    void plainMessagesReplaced();
    void refreshAndClose_data();
    void refreshAndClose();
    void actions_data();
    void actions();
    void missingServiceFallsBack();
    void trayMessageClicks();

private:
    std::unique_ptr<NotificationRecorder> recorder_;
    QMenu menu_;
    std::unique_ptr<platform::TrayIcon> tray_;
    std::unique_ptr<platform::DesktopNotifier> notifier_;
};

void DesktopNotifierTest::initTestCase() {
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run under dbus-run-session");
}

void DesktopNotifierTest::init() {
    recorder_ = std::make_unique<NotificationRecorder>();
    QVERIFY(recorder_->start());
    tray_ = std::make_unique<platform::TrayIcon>(&menu_);
    notifier_ = platform::makeDesktopNotifier(*tray_);
}

void DesktopNotifierTest::cleanup() {
    notifier_.reset();
    tray_.reset();
    recorder_.reset();
}

void DesktopNotifierTest::sentAndReplaced_data() {
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("bodySent");
    QTest::addColumn<QStringList>("actions");
    const QStringList withActions{QStringLiteral("default"), QStringLiteral("2 targets down"),
                                  QStringLiteral("mute"), QStringLiteral("Mute until they recover")};
    QTest::newRow("actions, plain body")
        << QStringList{QStringLiteral("actions"), QStringLiteral("body")} << "Down: <b>Web</b> & Mail"
        << "Down: <b>Web</b> & Mail" << withActions;
    // Labels come from the monitoring service: where the body is read as markup they stay text.
    QTest::newRow("body read as markup")
        << QStringList{QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")}
        << "Down: <b>Web</b> & Mail"
        << "Down: &lt;b&gt;Web&lt;/b&gt; &amp; Mail" << withActions;
    QTest::newRow("no actions offered") << QStringList{QStringLiteral("body")} << "Down: Web"
                                        << "Down: Web" << QStringList{};
}

void DesktopNotifierTest::sentAndReplaced() {
    QFETCH(QStringList, capabilities);
    QFETCH(QString, body);
    QFETCH(QString, bodySent);
    QFETCH(QStringList, actions);
    recorder_->capabilities = capabilities;
    QSignalSpy notDelivered(notifier_.get(), &platform::DesktopNotifier::noticeNotDelivered);
    notifier_->showNotice(notice(body, {3, 4}), QIcon());
    QTRY_COMPARE(recorder_->calls.size(), 1);
    const NotificationRecorder::Call first = recorder_->calls.first();
    QCOMPARE(first.summary, QStringLiteral("2 targets down"));
    QCOMPARE(first.body, bodySent);
    QCOMPARE(first.actions, actions);
    QCOMPARE(first.replaces, 0u);
    QCOMPARE(first.hints.value(QStringLiteral("urgency")).toInt(), 2);

    // The next one replaces it instead of stacking; the service is asked what it offers once.
    QTest::qWait(50); // the answer with the first one's id arrives
    notifier_->showNotice(notice(QStringLiteral("Recovered: Web"), {3}, NoticeUrgency::Low), QIcon());
    QTRY_COMPARE(recorder_->calls.size(), 2);
    QCOMPARE(recorder_->calls.at(1).replaces, 41u);
    QCOMPARE(recorder_->calls.at(1).hints.value(QStringLiteral("urgency")).toInt(), 0);
    QCOMPARE(recorder_->capabilityQuestions, 1);
    QCOMPARE(notDelivered.size(), 0);
    // A notice of recoveries alone offers no mute.
    if (!actions.isEmpty())
        QCOMPARE(recorder_->calls.at(1).actions, actions.mid(0, 2));
}

// Two plain messages replace each other as notices do.
void DesktopNotifierTest::plainMessagesReplaced() {
    notifier_->show(QStringLiteral("Zarnell Quenwick"), QStringLiteral("No connection."), QIcon());
    QTRY_COMPARE(recorder_->calls.size(), 1);
    QTest::qWait(50); // the answer with its id arrives
    notifier_->show(QStringLiteral("Zarnell Quenwick"), QStringLiteral("All targets OK"), QIcon());
    QTRY_COMPARE(recorder_->calls.size(), 2);
    QCOMPARE(recorder_->calls.at(0).replaces, 0u);
    QCOMPARE(recorder_->calls.at(1).replaces, 41u);
}

// A notice still on screen follows what changed after it; one the user has closed, or one that
// tells of nothing urgent, is left alone; nothing new is ever sent by a refresh.
void DesktopNotifierTest::refreshAndClose_data() {
    QTest::addColumn<int>("firstUrgency");
    QTest::addColumn<bool>("dismissed");
    QTest::addColumn<bool>("close"); // close rather than refresh
    QTest::addColumn<int>("calls");
    QTest::addColumn<int>("closes");
    QTest::newRow("problem notice refreshed") << 2 << false << false << 2 << 0;
    QTest::newRow("warning notice refreshed") << 1 << false << false << 2 << 0;
    QTest::newRow("dismissed one left alone") << 2 << true << false << 1 << 0;
    QTest::newRow("low one left alone") << 0 << false << false << 1 << 0;
    QTest::newRow("closed") << 2 << false << true << 1 << 1;
    QTest::newRow("dismissed one not closed again") << 2 << true << true << 1 << 0;
}

void DesktopNotifierTest::refreshAndClose() {
    QFETCH(int, firstUrgency);
    QFETCH(bool, dismissed);
    QFETCH(bool, close);
    QFETCH(int, calls);
    QFETCH(int, closes);
    // Nothing on screen yet: a refresh sends nothing.
    DesktopNotice allWell;
    allWell.title = QStringLiteral("All targets OK");
    allWell.urgency = NoticeUrgency::Low;
    allWell.expires = true;
    notifier_->refreshNotice(allWell, QIcon());
    notifier_->showNotice(notice(QStringLiteral("Down: Web"), {3}, NoticeUrgency(firstUrgency)), QIcon());
    QTRY_COMPARE(recorder_->calls.size(), 1);
    QTest::qWait(50); // the id is known
    if (dismissed) {
        recorder_->dismiss(41);
        QTest::qWait(50);
    }
    if (close)
        notifier_->closeNotice();
    else
        notifier_->refreshNotice(allWell, QIcon());
    QTest::qWait(200); // a call that should not come has had its time
    QCOMPARE(recorder_->calls.size(), calls);
    QCOMPARE(recorder_->closed.size(), closes);
    if (calls == 2) {
        const NotificationRecorder::Call& refreshed = recorder_->calls.at(1);
        QCOMPARE(refreshed.replaces, 41u);
        QCOMPARE(refreshed.summary, QStringLiteral("All targets OK"));
        QCOMPARE(refreshed.hints.value(QStringLiteral("urgency")).toInt(), 0);
        QVERIFY(refreshed.expires > 0);
        QVERIFY(!refreshed.actions.contains(QStringLiteral("mute")));
    }
}

void DesktopNotifierTest::actions_data() {
    QTest::addColumn<uint>("id"); // 41: the latest notice's
    QTest::addColumn<QString>("action");
    QTest::addColumn<QList<qint32>>("named");
    QTest::addColumn<int>("targetRequests");
    QTest::addColumn<int>("firstTarget");
    QTest::addColumn<int>("mutes");
    QTest::addColumn<int>("clicks");
    QTest::newRow("default shows the first named")
        << 41u << "default" << QList<qint32>{3, 4} << 1 << 3 << 0 << 0;
    QTest::newRow("mute names every problem") << 41u << "mute" << QList<qint32>{3, 4} << 0 << 0 << 1 << 0;
    QTest::newRow("default, none named") << 41u << "default" << QList<qint32>{} << 0 << 0 << 0 << 1;
    QTest::newRow("another notification's") << 7u << "default" << QList<qint32>{3} << 0 << 0 << 0 << 0;
    QTest::newRow("an unknown action") << 41u << "rm -rf" << QList<qint32>{3} << 0 << 0 << 0 << 0;
}

void DesktopNotifierTest::actions() {
    QFETCH(uint, id);
    QFETCH(QString, action);
    QFETCH(QList<qint32>, named);
    QFETCH(int, targetRequests);
    QFETCH(int, firstTarget);
    QFETCH(int, mutes);
    QFETCH(int, clicks);
    QSignalSpy targets(notifier_.get(), &platform::DesktopNotifier::targetRequested);
    QSignalSpy muted(notifier_.get(), &platform::DesktopNotifier::muteRequested);
    QSignalSpy clicked(notifier_.get(), &platform::DesktopNotifier::clicked);
    notifier_->showNotice(notice(QStringLiteral("Down: Web"), named), QIcon());
    QTRY_COMPARE(recorder_->calls.size(), 1);
    QTest::qWait(50); // the id is known
    recorder_->invoke(id, action);
    QTest::qWait(200); // a signal that should not come has had its time
    QCOMPARE(targets.size(), targetRequests);
    if (targetRequests > 0)
        QCOMPARE(targets.first().at(0).toInt(), firstTarget);
    QCOMPARE(muted.size(), mutes);
    if (mutes > 0)
        QCOMPARE(muted.first().at(0).value<QList<qint32>>(), named);
    QCOMPARE(clicked.size(), clicks);
}

void DesktopNotifierTest::missingServiceFallsBack() {
    recorder_->stop();
    QSignalSpy notDelivered(notifier_.get(), &platform::DesktopNotifier::noticeNotDelivered);
    notifier_->showNotice(notice(QStringLiteral("Down: Web"), {3}), QIcon());
    QTRY_COMPARE(notDelivered.size(), 1);
    QCOMPARE(notDelivered.first().at(0).value<TrayState>(), TrayDown);
    QCOMPARE(notDelivered.first().at(1).toString(), QStringLiteral("2 targets down"));
    // Back again: the next notice goes to it.
    QVERIFY(recorder_->start());
    notifier_->showNotice(notice(QStringLiteral("Down: Web"), {3}), QIcon());
    QTRY_COMPARE(recorder_->calls.size(), 1);
    QCOMPARE(notDelivered.size(), 1);
}

// The tray's own message has no actions: a click on a notice shows its first target, a click on a
// plain message the window.
void DesktopNotifierTest::trayMessageClicks() {
    platform::TrayNotifier tray(*tray_);
    QVERIFY(tray.canNotify());
    QSignalSpy targets(&tray, &platform::DesktopNotifier::targetRequested);
    QSignalSpy clicked(&tray, &platform::DesktopNotifier::clicked);
    tray.showNotice(notice(QStringLiteral("Down: Web, Mail"), {3, 4}), QIcon());
    emit tray_->messageClicked();
    QCOMPARE(targets.size(), 1);
    QCOMPARE(targets.first().at(0).toInt(), 3);
    tray.show(QStringLiteral("Tolvane"), QStringLiteral("All targets OK"), QIcon());
    emit tray_->messageClicked();
    QCOMPARE(targets.size(), 1);
    QCOMPARE(clicked.size(), 1);
}

QTEST_MAIN(DesktopNotifierTest)
#include "tst_desktopnotifier.moc"
