/*
 * Checks the way from location lines to what the user sees and hears. Markers in the lines give a
 * target its status, the statuses are counted as down and warning, and from the counts come tray
 * state, hint, balloon, sound and speech. SummaryCounts carries the last counts from one summary
 * to the next, and a change against them decides most alerts, so the order of the polls matters in
 * the sequence tests. The do-not-disturb window is tested by itself and then together with the
 * summary, where a sound held back has to come later.
 */
#include "client/core/DoNotDisturb.h"
#include "client/core/StatusSummary.h"

#include <QTest>
#include <string>

using namespace quenwick;

namespace {

// A view and no copy: the byte array has to outlive it.
std::string_view bytes(const QByteArray& a) {
    return std::string_view(a.constData(), std::size_t(a.size()));
}

// Targets made of d down, w warning and `ok` OK targets.
void makeTargets(Targets& targets, int down, int warning, int ok = 1) {
    // Targets and lines are added between beginBuild() and endBuild(). Callers use one object for
    // several polls, so a build has to start from nothing. IDs run on from 1 through all three
    // groups, so none comes twice.
    targets.beginBuild();
    qint32 id = 0;
    for (int i = 0; i < down; ++i) {
        targets.addTarget(++id, "down");
        targets.addLocationLine("P", "DOWN", "");
    }
    for (int i = 0; i < warning; ++i) {
        // One location down and one up make a warning; a target with its single location down, as
        // above, counts as down.
        targets.addTarget(++id, "warn");
        targets.addLocationLine("P", "DOWN", "");
        targets.addLocationLine("Q", "UP", "");
    }
    // One OK target by default keeps the list from being empty for "0 0", since an empty list
    // isn't summarized at all.
    for (int i = 0; i < ok; ++i) {
        targets.addTarget(++id, "ok");
        targets.addLocationLine("P", "UP", "");
    }
    targets.endBuild();
}

// "<C if changed><B if balloon> sound=<kind or -> say=<text>"
QString describe(const SummaryResult& r) {
    // All four values go into one arg() call, so a "%1" in the spoken text would not be replaced
    // in its turn. The sound is read only if there is one.
    return QStringLiteral("%1%2 sound=%3 say=%4")
        .arg(r.changed ? "C" : "-", r.showBalloon ? "B" : "-",
             r.sound ? QString::number(*r.sound) : QStringLiteral("-"), r.speechText);
}

} // namespace

class StatusSummaryTest : public QObject {
    Q_OBJECT
private slots:
    void targetStatus_data();
    void targetStatus();
    void markersFoundAtAnyPlace();
    void texts_data();
    void texts();
    void sequence_data();
    void sequence();
    void emptyListChangesNothing();
    void countsCoverEveryTarget();
    void doNotDisturb_data();
    void doNotDisturb();
    void heldBackSoundIsGivenAfterTheWindow();
};

void StatusSummaryTest::targetStatus_data() {
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<int>("status");
    // Statuses in these rows: 0 OK, 1 down, 2 warning, 3 suspended. A target without lines counts
    // as OK.
    QTest::newRow("no lines") << QByteArrayList{} << 0;
    QTest::newRow("up") << QByteArrayList{"P - UP - "} << 0;
    QTest::newRow("down and up") << QByteArrayList{"P - DOWN - ", "Q - UP - fast"} << 2;
    QTest::newRow("two down") << QByteArrayList{"P - DOWN - ", "Q - DOWN - "} << 1;
    QTest::newRow("suspended only") << QByteArrayList{"P - Suspended - ", "Q - Suspended - "} << 3;
    // A suspended location decides nothing beside another marker: with UP the target is OK, with
    // DOWN it is down and not a warning.
    QTest::newRow("suspended and up") << QByteArrayList{"P - Suspended - ", "Q - UP - "} << 0;
    QTest::newRow("suspended and down") << QByteArrayList{"P - Suspended - ", "Q - DOWN - "} << 1;
    QTest::newRow("Up is no marker") << QByteArrayList{"P - Up - "} << 0;
    // "Up" in this spelling is not taken as up, so the DOWN beside it stands alone and gives 1,
    // not 2.
    QTest::newRow("Up beside down") << QByteArrayList{"P - Up - ", "Q - DOWN - "} << 1;
    QTest::newRow("marker in the detail") << QByteArrayList{"P - x - a - DOWN - b"} << 1;
    QTest::newRow("marker glued to text") << QByteArrayList{"P-- DOWN --"} << 1;
    // A single line can hold both markers, and then counts like two lines, one up and one down.
    QTest::newRow("one line, two markers") << QByteArrayList{"P - UP - - DOWN - "} << 2;
    QTest::newRow("lower case") << QByteArrayList{"P - down - "} << 0;
    // What follows the word belongs to the marker, so a line that ends right after DOWN doesn't
    // have it.
    QTest::newRow("marker cut at the end") << QByteArrayList{"P - DOWN"} << 0;
}

void StatusSummaryTest::targetStatus() {
    QFETCH(QByteArrayList, lines);
    QFETCH(int, status);
    // The views point into `lines`, which therefore has to stay unchanged until the status has
    // been worked out.
    std::vector<std::string_view> views;
    for (const QByteArray& line : lines)
        views.push_back(bytes(line));
    TTarget target;
    target.Lines = views;
    QCOMPARE(targetStatusOf(target), status);
}

void StatusSummaryTest::markersFoundAtAnyPlace() {
    // Every marker, whole or cut short, at every place of lines of every length up to a few words,
    // among hyphens and blanks that almost make one: the fast search agrees with a plain one.
    const auto plain = [](const std::string& line) {
        // std::string::find is slow but plainly right, which makes it the measure for findMarkers.
        return LineMarkers{line.find(MarkerUp) != std::string::npos,
                           line.find(MarkerDown) != std::string::npos,
                           line.find(MarkerSuspended) != std::string::npos};
    };
    // Pieces of the hyphens and blanks around a marker's word, to lead a search into false starts.
    const std::string fillers[] = {"x", "-", " ", "- ", " -", "--  "};
    for (const std::string_view marker : {MarkerUp, MarkerDown, MarkerSuspended})
        for (std::size_t cut = marker.size() - 1; cut <= marker.size(); ++cut)
            for (const std::string& filler : fillers)
                for (std::size_t length = 0; length <= 40; ++length)
                    for (std::size_t at = 0; at + cut <= length; ++at) {
                        // The filler is repeated past the wanted length and then trimmed: "--  "
                        // for length 10 grows to 12 bytes and is cut to 10.
                        std::string line;
                        while (line.size() < length)
                            line += filler;
                        line.resize(length);
                        // Overwrites as many bytes as it puts in, so the line keeps its length.
                        line.replace(at, cut, marker.substr(0, cut));
                        const LineMarkers found = findMarkers(line);
                        // The expected result is read from the finished line and not from `cut`,
                        // because the filler byte after a shortened marker can be the very one
                        // that was cut off and make it whole again.
                        const LineMarkers expected = plain(line);
                        QVERIFY2(found.up == expected.up && found.down == expected.down &&
                                     found.suspended == expected.suspended,
                                 line.c_str());
                    }
}

void StatusSummaryTest::texts_data() {
    QTest::addColumn<int>("down");
    QTest::addColumn<int>("warning");
    QTest::addColumn<int>("tray");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("spoken");
    // Tray states: 1 when all is OK, 2 for down, 3 for warning, 6 for both together.
    QTest::newRow("0 0") << 0 << 0 << 1 << "All targets OK"
                         << "All your targets are currently OK.";
    QTest::newRow("0 1") << 0 << 1 << 3 << "1 target warning"
                         << "You have 1 warning";
    QTest::newRow("0 2") << 0 << 2 << 3 << "2 targets warning"
                         << "You have 2 warnings";
    QTest::newRow("1 0") << 1 << 0 << 2 << "1 target down"
                         << "You have 1 target down";
    QTest::newRow("12 0") << 12 << 0 << 2 << "12 targets down"
                          << "You have 12 targets down";
    QTest::newRow("1 1") << 1 << 1 << 6 << "1 down and 1 warning"
                         << "You have 1 target down and 1 warning";
    // The short summary leaves "warning" in the singular with a number above one, while the spoken
    // text says "warnings".
    QTest::newRow("1 3") << 1 << 3 << 6 << "1 down and 3 warning"
                         << "You have 1 target down and 3 warnings";
    QTest::newRow("2 1") << 2 << 1 << 6 << "2 down and 1 warning"
                         << "You have 2 targets down and 1 warning";
    QTest::newRow("10 20") << 10 << 20 << 6 << "10 down and 20 warning"
                           << "You have 10 targets down and 20 warnings";
}

void StatusSummaryTest::texts() {
    QFETCH(int, down);
    QFETCH(int, warning);
    QFETCH(int, tray);
    QFETCH(QString, summary);
    QFETCH(QString, spoken);
    QCOMPARE(trayStateFor(down, warning), tray);
    QCOMPARE(summaryText(down, warning), summary);
    QCOMPARE(spokenText(down, warning, true), spoken);
    // Under "Alert always" nothing is spoken when all is well.
    QCOMPARE(spokenText(down, warning, false), down + warning == 0 ? QString() : spoken);

    // The same numbers once more, now counted from real targets, so that the summary and the
    // separate text functions can't drift apart.
    Targets targets;
    makeTargets(targets, down, warning);
    SummaryCounts counts;
    const SummaryResult r = summarizeTargets(targets, counts, AlertSettings{});
    QCOMPARE(r.trayState, tray);
    QCOMPARE(r.hint, summary);
    QCOMPARE(r.downCount, down);
    QCOMPARE(r.warningCount, warning);
}

// In the settings, Use 1 plays sounds, 2 speaks, 0 does neither; Time 0 alerts at every poll with
// trouble, 1 only on a change. Sounds are 0 for down, 1 for warnings alone, 2 for all OK again.
void StatusSummaryTest::sequence_data() {
    QTest::addColumn<bool>("popups");
    QTest::addColumn<int>("use");
    QTest::addColumn<int>("time");
    QTest::addColumn<QStringList>("polls"); // "d w"
    QTest::addColumn<QStringList>("results");

    const QString ok = "All your targets are currently OK.";
    // The counts start at 0 and 0, so a first poll with all OK is no change and stays silent.
    // Later the same "0 0" follows "1 0" and gives sound 2.
    QTest::newRow("sounds first time")
        << true << 1 << 1 << QStringList{"0 0", "1 0", "1 0", "0 0"}
        << QStringList{"-- sound=- say=", "CB sound=0 say=", "-- sound=- say=", "CB sound=2 say="};
    // Any change of the counts alerts, for the better too: from two down to one down still gives
    // the down sound. With "1 1" down goes before warning.
    QTest::newRow("sounds first time, worse and better")
        << true << 1 << 1 << QStringList{"2 0", "1 0", "0 1", "1 1", "0 0"}
        << QStringList{
               "CB sound=0 say=", "CB sound=0 say=", "CB sound=1 say=", "CB sound=0 say=", "CB sound=2 say="};
    QTest::newRow("any other Time is first time")
        << true << 1 << 5 << QStringList{"1 0", "1 0"} << QStringList{"CB sound=0 say=", "-- sound=- say="};
    // Time 0 repeats the sound while the balloon still waits for a change. The return to OK shows
    // a balloon but has no sound.
    QTest::newRow("sounds always") << true << 1 << 0 << QStringList{"1 0", "1 0", "0 1", "0 0", "0 0"}
                                   << QStringList{"CB sound=0 say=", "-- sound=0 say=", "CB sound=1 say=",
                                                  "CB sound=- say=", "-- sound=- say="};
    QTest::newRow("speech always") << true << 2 << 0 << QStringList{"0 0", "1 0", "1 0", "0 0"}
                                   << QStringList{"-- sound=- say=", "CB sound=- say=You have 1 target down",
                                                  "-- sound=- say=You have 1 target down", "CB sound=- say="};
    QTest::newRow("speech first time")
        << true << 2 << 1 << QStringList{"1 0", "1 0", "0 0", "0 0"}
        << QStringList{"CB sound=- say=You have 1 target down", "-- sound=- say=", "CB sound=- say=" + ok,
                       "-- sound=- say="};
    // Without popups the change is still reported and the sound still given; only the balloon is
    // missing.
    QTest::newRow("popups off") << false << 1 << 1 << QStringList{"1 0", "0 0"}
                                << QStringList{"C- sound=0 say=", "C- sound=2 say="};
    QTest::newRow("no alerts") << true << 0 << 1 << QStringList{"1 0", "0 0"}
                               << QStringList{"CB sound=- say=", "CB sound=- say="};
    // An unknown Use acts like 0: the balloon comes, with neither sound nor speech.
    QTest::newRow("unknown Use") << true << 7 << 0 << QStringList{"1 0"} << QStringList{"CB sound=- say="};
}

void StatusSummaryTest::sequence() {
    QFETCH(bool, popups);
    QFETCH(int, use);
    QFETCH(int, time);
    QFETCH(QStringList, polls);
    QFETCH(QStringList, results);
    const AlertSettings settings{popups, use, time};
    // Declared outside the loop, since each poll is compared with the counts the one before left
    // here.
    SummaryCounts counts;
    Targets targets;
    for (qsizetype i = 0; i < polls.size(); ++i) {
        const QStringList dw = polls[i].split(' ');
        const int d = dw[0].toInt();
        const int w = dw[1].toInt();
        makeTargets(targets, d, w);
        const SummaryResult r = summarizeTargets(targets, counts, settings);
        QVERIFY(r.summarized);
        QCOMPARE(describe(r), results[i]);
        // The counts are stored after each poll, whether or not it raised an alert.
        QCOMPARE(counts.LastDownCount, d);
        QCOMPARE(counts.LastWarningCount, w);
    }
}

void StatusSummaryTest::emptyListChangesNothing() {
    Targets targets;
    // Counts other than zero, so that treating the empty list as "0 0" would show up as a change.
    // The settings would sound at every poll with trouble.
    SummaryCounts counts{3, 4};
    const SummaryResult r = summarizeTargets(targets, counts, AlertSettings{true, 1, 0});
    QVERIFY(!r.summarized);
    QVERIFY(!r.changed && !r.showBalloon && !r.sound && r.speechText.isEmpty());
    QCOMPARE(counts.LastDownCount, 3);
    QCOMPARE(counts.LastWarningCount, 4);

    // The next non-empty summary compares with the counts from before.
    makeTargets(targets, 3, 4);
    // Three down and four warning are what was remembered before the empty list, so nothing has
    // changed.
    QVERIFY(!summarizeTargets(targets, counts, AlertSettings{}).changed);
}

void StatusSummaryTest::countsCoverEveryTarget() {
    Targets targets;
    targets.beginBuild();
    targets.addTarget(1, "a");
    targets.addLocationLine("P", "DOWN", "");
    targets.addTarget(2, "b");
    targets.addLocationLine("P", "Suspended", "");
    targets.addTarget(3, "c");
    targets.addLocationLine("P", "DOWN", "");
    targets.addLocationLine("Q", "UP", "");
    targets.addTarget(4, "d");
    targets.endBuild();
    SummaryCounts counts;
    const SummaryResult r = summarizeTargets(targets, counts, AlertSettings{});
    QList<int> statuses;
    // summarizeTargets() leaves the status in each target, so it can be read only after the call.
    for (const TTarget* t : targets)
        statuses << t->Status;
    // In the order of adding: a down, b suspended, c warning, d without lines and so OK. The
    // suspended one is in neither count, which makes the hint one down and one warning.
    QCOMPARE(statuses, (QList<int>{1, 3, 2, 0}));
    QCOMPARE(r.hint, QStringLiteral("1 down and 1 warning"));
}

void StatusSummaryTest::doNotDisturb_data() {
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QTime>("from");
    QTest::addColumn<QTime>("to");
    QTest::addColumn<QTime>("now");
    QTest::addColumn<bool>("held");
    const QTime t22(22, 0), t8(8, 0), t9(9, 0), t17(17, 0), t12(12, 0);
    QTest::newRow("off") << false << t22 << t8 << QTime(23, 30) << false;
    QTest::newRow("over midnight, late") << true << t22 << t8 << QTime(23, 30) << true;
    QTest::newRow("over midnight, early") << true << t22 << t8 << QTime(3, 0) << true;
    // When the start is later than the end, a time is inside if it is after the start or before
    // the end: midnight isn't after 22:00 but is before 8:00.
    QTest::newRow("over midnight, midnight") << true << t22 << t8 << QTime(0, 0) << true;
    QTest::newRow("over midnight, noon") << true << t22 << t8 << t12 << false;
    QTest::newRow("over midnight, end") << true << t22 << t8 << t8 << false;
    // Neither end belongs to the window. 22:00 sharp is still outside, and a millisecond later is
    // inside.
    QTest::newRow("over midnight, start") << true << t22 << t8 << t22 << false;
    QTest::newRow("over midnight, just after start") << true << t22 << t8 << QTime(22, 0, 0, 1) << true;
    QTest::newRow("over midnight, just before end") << true << t22 << t8 << QTime(7, 59, 59, 999) << true;
    QTest::newRow("day, inside") << true << t9 << t17 << t12 << true;
    QTest::newRow("day, before") << true << t9 << t17 << QTime(8, 59) << false;
    QTest::newRow("day, end") << true << t9 << t17 << t17 << false;
    QTest::newRow("day, start") << true << t9 << t17 << t9 << false;
    // Equal ends make a window of the whole day except that one instant: 3:00 is before 12:00 and
    // so held, 12:00 itself is neither before nor after.
    QTest::newRow("equal ends, other time") << true << t12 << t12 << QTime(3, 0) << true;
    QTest::newRow("equal ends, just after") << true << t12 << t12 << QTime(12, 0, 1) << true;
    QTest::newRow("equal ends, that instant") << true << t12 << t12 << t12 << false;
}

void StatusSummaryTest::doNotDisturb() {
    QFETCH(bool, enabled);
    QFETCH(QTime, from);
    QFETCH(QTime, to);
    QFETCH(QTime, now);
    QFETCH(bool, held);
    QCOMPARE(holdsSoundBack(DoNotDisturb{enabled, from, to}, now), held);
}

void StatusSummaryTest::heldBackSoundIsGivenAfterTheWindow() {
    // What the main window does with a sound: hold it back in the window and forget the counts.
    const DoNotDisturb window{true, QTime(22, 0), QTime(8, 0)};
    // Time 1 alerts on a change only, so without forgetting the counts a sound held back would be
    // lost for good.
    const AlertSettings settings{true, 1, 1};
    SummaryCounts counts;
    Targets targets;
    makeTargets(targets, 1, 0);
    QStringList played;
    for (const QTime now : {QTime(23, 0), QTime(23, 15), QTime(9, 0), QTime(9, 15)}) {
        // The summary has already stored the new counts when the sound is held back, so forgetting
        // them has to come after this call.
        const SummaryResult r = summarizeTargets(targets, counts, settings);
        QString step = r.showBalloon ? "B" : "-";
        if (r.sound) {
            if (holdsSoundBack(window, now)) {
                forgetLastCounts(counts);
                step += "held";
            } else {
                step += QString::number(*r.sound);
            }
        }
        played << step;
    }
    // At 23:00 and 23:15 the target counts as newly down, so the balloon comes twice. At 9:00 the
    // window is over and sound 0 plays; those counts are kept, so 9:15 is no change.
    QCOMPARE(played, (QStringList{"Bheld", "Bheld", "B0", "-"}));
    QCOMPARE(counts.LastDownCount, 1);
}

QTEST_GUILESS_MAIN(StatusSummaryTest)
#include "tst_statussummary.moc"
