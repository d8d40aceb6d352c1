// What the tree shows while the pointer rests on a row: the whole text of a row the view cuts off,
// since when the target has its state (known, or only seen since), whether it is muted.
#include "client/core/Clock.h"
#include "client/core/TargetHistory.h"
#include "client/ui/TargetTreeModel.h"
#include "tests/support/FixedClock.h"
#include "tests/support/ShortAnswer.h"

#include <QScopeGuard>
#include <QTest>

using namespace quenwick;

// Each data row picks an index in a model of three targets and says whether the view cuts that row
// off; the whole tooltip text is then compared.
class TreeToolTipTest : public QObject {
    Q_OBJECT
private slots:
    void shown_data();
    void shown();
};

void TreeToolTipTest::shown_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("line"); // -1: the target's own row
    QTest::addColumn<bool>("cutOff");
    QTest::addColumn<bool>("withHistory");
    QTest::addColumn<QString>("shown");
    // Target 1 is already down at the first update at 10:32, so when it went down is unknown and
    // the text says "seen since". Read at 10:46, that makes 14 minutes.
    QTest::newRow("seen since, muted")
        << 0 << -1 << false << true << "Down, seen since 10:32 (14 min)\nAlerts muted until it recovers";
    QTest::newRow("cut off and seen since, muted")
        << 0 << -1 << true << true << "t1\nDown, seen since 10:32 (14 min)\nAlerts muted until it recovers";
    // Target 2 is up at 10:32 and down at 10:40, so the change itself was observed and the text
    // says "since": 10:46 minus 10:40 is 6 minutes.
    QTest::newRow("known since") << 1 << -1 << false << true << "Down since 10:40 (6 min)";
    QTest::newRow("cut off and known since") << 1 << -1 << true << true << "t2\nDown since 10:40 (6 min)";
    QTest::newRow("up, seen since") << 2 << -1 << false << true << "Up, seen since 10:32 (14 min)";
    // Lines below a target show no state or mute text even with a history; they have a tooltip
    // just when cut off.
    QTest::newRow("location line") << 0 << 0 << false << true << "";
    QTest::newRow("location line cut off") << 0 << 0 << true << true << "P - DOWN - ";
    QTest::newRow("no history") << 1 << -1 << false << false << "";
    QTest::newRow("no history, cut off") << 1 << -1 << true << false << "t2";
    QTest::newRow("no row") << -1 << -1 << true << true << "";
}

void TreeToolTipTest::shown() {
    QFETCH(int, row);
    QFETCH(int, line);
    QFETCH(bool, cutOff);
    QFETCH(bool, withHistory);
    QFETCH(QString, shown);
    FixedClock clock(QTime(10, 32));
    Clock::install(&clock);
    // Declared after the clock, so it runs before the clock is destroyed, also when a failed check
    // returns early. Without it a pointer to a dead local would stay installed.
    const auto realClock = qScopeGuard([] { Clock::install(nullptr); });
    TargetHistory history;
    Targets targets;
    test::makeTargets(targets, QStringLiteral("1D 2U 3U"));
    history.update(targets, clock.currentDateTime());
    clock.now = QTime(10, 40);
    test::makeTargets(targets, QStringLiteral("1D 2D 3U"));
    history.update(targets, clock.currentDateTime());
    QVERIFY(history.setMuted(1, true));
    clock.now = QTime(10, 46);

    TargetTreeModel model;
    model.setTargets(&targets);
    if (withHistory)
        model.setHistory(&history);
    const QModelIndex target = model.index(row, 0);
    const QModelIndex at = line < 0 ? target : model.index(line, 0, target);
    QCOMPARE(model.shownToolTip(at, cutOff), shown);
}

QTEST_MAIN(TreeToolTipTest)
#include "tst_treetooltip.moc"
