// A target muted until it recovers, through the tree's menu, and since when a target has its
// state: real windows, offscreen, against the demo service on loopback.
#include "client/core/Clock.h"
#include "client/core/SettingsFile.h"
#include "client/core/StatusMonitor.h"
#include "client/ui/MainFormUnit.h"
#include "client/ui/TargetTreeModel.h"
#include "common/IniFile.h"
#include "tests/support/DemoService.h"
#include "tests/support/FixedClock.h"
#include "tests/ui/AppFixture.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QHelpEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>

using namespace quenwick;
using quenwick::test::codeOf;

namespace {

const QStringList allUp = {"11;Alpha;Berlin;x;x;UP", "22;Beta;Rome;x;x;UP"};
const QStringList oneDown = {"11;Alpha;Berlin;x;x;DOWN", "22;Beta;Rome;x;x;UP"};
const QStringList alphaGone = {"22;Beta;Rome;x;x;UP"};

} // namespace

class MuteTest : public test::AppFixture {
    Q_OBJECT
private slots:
    void initTestCase() { startService(); }
    void init();
    void cleanup();

    void mutedUntilItRecovers();
    void vanishedTargetLosesItsMute();
    void tooltipSaysSinceWhen();

private:
    void startWith(const QStringList& firstAnswer);
    [[nodiscard]] bool poll(const QStringList& answer);
    void rightClick(int row);
    QTreeView* tree() const { return main()->MainTree; }
    QModelIndex target(int row) const { return tree()->model()->index(row, 0); }
    QByteArray mutedLine() const { return IniFile(settingsPath()).readString("Muted", "11", {}); }
    FixedClock clock_;
};

void MuteTest::init() {
    prepare();
    clock_.now = QTime(12, 0);
    Clock::install(&clock_);
    const QByteArray base = demo_->baseUrl().toUtf8();
    const QByteArray text = "[User]\r\nUsername=demo\r\nAPI=demo-key\r\n[Main]\r\nActive=1\r\nInit=1\r\n"
                            "[Alerts]\r\nUsePopups=1\r\nUse=1\r\nTime=1\r\n[Service]\r\nStatusBase=" +
                            base + "\r\nSiteBase=" + base + "\r\n";
    QFile f(settingsPath());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

void MuteTest::cleanup() {
    finish();
    Clock::install(nullptr);
}

void MuteTest::startWith(const QStringList& firstAnswer) {
    start();
    main()->show();
    main()->ShowTimer->stop(); // the test polls itself
    QVERIFY(poll(firstAnswer));
}

bool MuteTest::poll(const QStringList& answer) {
    return demo_->queueRawLines(answer) && refreshAndWait() && !main()->shownMessage();
}

void MuteTest::rightClick(int row) {
    QTest::mouseClick(tree()->viewport(), Qt::RightButton, {}, tree()->visualRect(target(row)).center());
}

void MuteTest::mutedUntilItRecovers() {
    startWith(oneDown);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(codeOf(frame()->trayState()), int(TrayDown));
    QAction* item = main()->miMute;
    // An OK target has nothing to wait for.
    rightClick(1);
    QVERIFY(!item->isEnabled());
    rightClick(0);
    QVERIFY(item->isEnabled());
    QCOMPARE(item->text(), QStringLiteral("Mute alerts until it recovers"));
    item->trigger();
    // At once: the tray is green, the file holds the mute, the row says so.
    QCOMPARE(codeOf(frame()->trayState()), int(TrayOK));
    QCOMPARE(frame()->trayHint(), QStringLiteral("No alerts: 1 muted target down"));
    QCOMPARE(mutedLine(), QByteArray("1"));
    QCOMPARE(item->text(), QStringLiteral("Unmute"));
    QCOMPARE(target(0).data(TargetTreeModel::MutedRole).toBool(), true);
    QCOMPARE(target(0).data(Qt::AccessibleTextRole).toString(), QStringLiteral("Alpha, down, muted"));
    QCOMPARE(target(1).data(TargetTreeModel::MutedRole).toBool(), false);

    // Still down, and a restart between: no balloon, no sound, the tray green.
    for (bool restart : {false, true}) {
        if (restart) {
            app_.reset();
            start();
            main()->show();
            main()->ShowTimer->stop();
        }
        QSignalSpy balloon(&main()->monitor(), &StatusMonitor::announcementRequested);
        QSignalSpy alert(&main()->monitor(), &StatusMonitor::alertRequested);
        QVERIFY(poll(oneDown));
        QCOMPARE(balloon.size(), 0);
        QCOMPARE(alert.size(), 0);
        QVERIFY(main()->monitor().lastChanges().isEmpty());
        QCOMPARE(codeOf(frame()->trayState()), int(TrayOK));
        QCOMPARE(frame()->trayHint(), QStringLiteral("No alerts: 1 muted target down"));
        QVERIFY(main()->monitor().isMuted(11));
    }

    // The recovery ends the mute without a word; the next failure is heard again.
    QSignalSpy balloon(&main()->monitor(), &StatusMonitor::announcementRequested);
    QSignalSpy alert(&main()->monitor(), &StatusMonitor::alertRequested);
    QVERIFY(poll(allUp));
    QCOMPARE(balloon.size(), 0);
    QCOMPARE(alert.size(), 0);
    QCOMPARE(frame()->trayHint(), QStringLiteral("All targets OK"));
    QVERIFY(!main()->monitor().isMuted(11));
    QCOMPARE(mutedLine(), QByteArray());
    QVERIFY(poll(oneDown));
    QCOMPARE(balloon.size(), 1);
    QCOMPARE(alert.size(), 1);
    QCOMPARE(alert.at(0).at(0).toInt(), int(AlertError));
    QCOMPARE(frame()->trayHint(), QStringLiteral("1 target down"));
    QCOMPARE(main()->monitor().lastChanges().size(), 1);
}

void MuteTest::vanishedTargetLosesItsMute() {
    startWith(oneDown);
    if (QTest::currentTestFailed())
        return;
    rightClick(0);
    main()->miMute->trigger();
    QCOMPARE(mutedLine(), QByteArray("1"));
    // A service answer is no complete answer: the mute and the history stay.
    const std::optional<QDateTime> since = main()->monitor().statusSince(11);
    QVERIFY(since);
    clock_.now = clock_.now.addSecs(600);
    QVERIFY(demo_->queueServiceAnswer(QStringLiteral("error")));
    QVERIFY(refreshAndWait());
    QVERIFY(main()->shownMessage());
    QVERIFY(main()->monitor().isMuted(11));
    QCOMPARE(main()->monitor().statusSince(11), since);
    QCOMPARE(mutedLine(), QByteArray("1"));
    QVERIFY(poll(alphaGone));
    QVERIFY(!main()->monitor().isMuted(11));
    QCOMPARE(mutedLine(), QByteArray());
    // Back again, it is a new target that is down.
    QSignalSpy alert(&main()->monitor(), &StatusMonitor::alertRequested);
    QVERIFY(poll(oneDown));
    QCOMPARE(alert.size(), 1);
    QCOMPARE(frame()->trayHint(), QStringLiteral("1 target down"));
}

void MuteTest::tooltipSaysSinceWhen() {
    clock_.now = QTime(10, 32);
    startWith(oneDown);
    if (QTest::currentTestFailed())
        return;
    clock_.now = QTime(10, 46);
    QVERIFY(poll(oneDown));
    // The first answer tells only since when the program has seen each state.
    QCOMPARE(target(0).data(Qt::ToolTipRole).toString(), QStringLiteral("Down, seen since 10:32 (14 min)"));
    QCOMPARE(target(1).data(Qt::ToolTipRole).toString(), QStringLiteral("Up, seen since 10:32 (14 min)"));
    rightClick(0);
    main()->miMute->trigger();
    clock_.now = QTime(12, 37);
    QCOMPARE(target(0).data(Qt::ToolTipRole).toString(),
             QStringLiteral("Down, seen since 10:32 (2 h 5 min)\nAlerts muted until it recovers"));
    // The mark is the row's picture, faded.
    const QIcon icon = target(0).data(Qt::DecorationRole).value<QIcon>();
    QVERIFY(icon.pixmap(16).toImage() !=
            TargetTreeModel::picture(TargetTreeModel::PicDown).pixmap(16).toImage());
    QCOMPARE(target(0).data(TargetTreeModel::PictureRole).toInt(), int(TargetTreeModel::PicDown));

    // A change seen in this run is when the state began; the tree shows it where the pointer rests.
    clock_.now = QTime(12, 40);
    QVERIFY(poll(allUp));
    clock_.now = QTime(12, 52);
    const QPoint at = tree()->visualRect(target(0)).center();
    QHelpEvent help(QEvent::ToolTip, at, tree()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(tree()->viewport(), &help);
    QVERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), QStringLiteral("Up since 12:40 (12 min)"));
}

QTEST_MAIN(MuteTest)
#include "tst_mute.moc"
