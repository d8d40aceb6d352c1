// What the program remembers of each target between polls: the changes of a poll, since when a
// target has its state, the mutes, and how the mutes are kept in settings.ini.
#include "client/core/SettingsFile.h"
#include "client/core/StatusSummary.h"
#include "client/core/TargetHistory.h"
#include "common/IniFile.h"
#include "tests/support/ShortAnswer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quenwick;

namespace {

using test::makeTargets;

// Adds the label only when it is not "t" plus the ID, so an expected text such as "2:0>1" also
// checks that the change carried the right label.
QString describe(const QList<StatusChange>& changes) {
    QStringList out;
    for (const StatusChange& c : changes) {
        out << QStringLiteral("%1:%2>%3").arg(c.id).arg(c.from).arg(c.to);
        if (c.label != QStringLiteral("t%1").arg(c.id))
            out << QStringLiteral("label ") + c.label;
    }
    return out.join(QLatin1Char(','));
}

// Keeps the order of the vector, so comparing the text checks the sorting of the IDs as well as
// their values.
QString describe(const std::vector<qint32>& ids) {
    QStringList out;
    for (const qint32 id : ids)
        out << QString::number(id);
    return out.join(QLatin1Char(','));
}

// Base of the times in these tests. It is local time, and the restart test converts its
// milliseconds back to local time too, so the texts do not depend on the time zone.
const QDateTime start(QDate(2026, 3, 2), QTime(10, 0));

} // namespace

// A slot whose name ends in _data fills the rows for the slot named before the suffix, which Qt
// Test then runs once per row. No state is kept in the object between slots.
class TargetHistoryTest : public QObject {
    Q_OBJECT
private slots:
    void polls_data();
    void polls();
    void sinceFollowsTheStatus();
    void sinceAcrossARestart_data();
    void sinceAcrossARestart();
    void sinceChangedOnlyWithTheTargets();
    void sinceText_data();
    void sinceText();
    void summaryLeavesMutedOut_data();
    void summaryLeavesMutedOut();
    void readMuted_data();
    void readMuted();
    void writeMutedKeepsTheRest();
};

// Steps: a poll ("1D 2U"), "+1" mutes and "-1" unmutes target 1, "r1,2" restores the mutes of an
// earlier run. The expectations are those after the last step.
void TargetHistoryTest::polls_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("changes");
    QTest::addColumn<QString>("muted");
    QTest::addColumn<bool>("dropped"); // the last poll ended or dropped a mute

    // The letters stand for the status codes: U is 0, D is 1, W is 2 and S is 3. A target not seen
    // before counts as coming from 0, so the three that are not OK are changes and target 1 is
    // not.
    QTest::newRow("first poll: all but OK") << QStringList{"1U 2D 3W 4S"} << "2:0>1,3:0>2,4:0>3"
                                            << "" << false;
    QTest::newRow("first poll all OK") << QStringList{"1U 2U"} << ""
                                       << "" << false;
    QTest::newRow("later poll") << QStringList{"1U 2D", "1D 2D"} << "1:0>1"
                                << "" << false;
    QTest::newRow("recovery") << QStringList{"1D 2W", "1U 2D"} << "1:1>0,2:2>1"
                              << "" << false;
    QTest::newRow("nothing changed") << QStringList{"1D", "1D"} << ""
                                     << "" << false;
    QTest::newRow("new target, broken") << QStringList{"1U", "1U 2D"} << "2:0>1"
                                        << "" << false;
    QTest::newRow("new target, OK") << QStringList{"1U", "1U 2U"} << ""
                                    << "" << false;
    // Forgetting shows in the third poll: target 1 is down as it was in the first, yet it is
    // reported again as 0>1 because the second poll did not have it.
    QTest::newRow("vanished is forgotten") << QStringList{"1D", "2U", "1D 2U"} << "1:0>1"
                                           << "" << false;
    // ID 5 comes twice in one answer. The first row gives the status, and the second neither adds
    // a change nor turns it back to OK.
    QTest::newRow("first of an ID speaks") << QStringList{"5D 5U 9U"} << "5:0>1"
                                           << "" << false;
    QTest::newRow("muted left out") << QStringList{"1D 2U", "+1", "1W 2D"} << "2:0>1"
                                    << "1" << false;
    QTest::newRow("muted stays while not OK") << QStringList{"1D", "+1", "1S"} << ""
                                              << "1" << false;
    // The mute still covers the poll that ends it: 1>0 is missing from the changes, the muted list
    // is empty afterwards and mutesDropped() tells that there is something to save.
    QTest::newRow("recovery unmutes, unheard") << QStringList{"1D", "+1", "1U"} << ""
                                               << "" << true;
    // The third step ended the mute, so the fourth reports the target. The dropped flag is false
    // again because it speaks of the latest poll alone.
    QTest::newRow("recovered is heard again") << QStringList{"1D", "+1", "1U", "1D"} << "1:0>1"
                                              << "" << false;
    // A mute needs a target that is not OK at that moment. Muting target 1 while it is up leaves
    // nothing behind that could silence the later 0>1.
    QTest::newRow("OK target is not muted") << QStringList{"1U", "+1", "1D"} << "1:0>1"
                                            << "" << false;
    QTest::newRow("unknown target is not muted") << QStringList{"1D", "+7", "1D 7D"} << "7:0>1"
                                                 << "" << false;
    // The change starts from the status of the last poll, 1>2, and not from 0: muting and unmuting
    // do not touch the remembered status.
    QTest::newRow("unmuted") << QStringList{"1D", "+1", "-1", "1W"} << "1:1>2"
                             << "" << false;
    QTest::newRow("vanished loses its mute") << QStringList{"1D 2D", "+1", "2D"} << ""
                                             << "" << true;
    QTest::newRow("vanished mute is gone on return") << QStringList{"1D 2D", "+1", "2D", "1D 2D"} << "1:0>1"
                                                     << "" << false;
    // Of the restored IDs, 1 is down and keeps its mute, 2 is up and 5 is absent, so both lose
    // theirs. Target 1 is muted during this first poll already, which leaves 3 as the one change.
    QTest::newRow("restored: kept, OK and gone") << QStringList{"r1,2,5", "1D 2U 3D"} << "3:0>1"
                                                 << "1" << true;
    QTest::newRow("restored, still down") << QStringList{"r1", "1D"} << ""
                                          << "1" << false;
    // Target 1 is absent from the first answer, and that uses up its restored mute. When it comes
    // back down in the second poll it is heard.
    QTest::newRow("restored only at the first poll") << QStringList{"r1", "2D", "1D 2D"} << "1:0>1"
                                                     << "" << false;
}

void TargetHistoryTest::polls() {
    QFETCH(QStringList, steps);
    QFETCH(QString, changes);
    QFETCH(QString, muted);
    QFETCH(bool, dropped);
    TargetHistory history;
    Targets targets;
    QDateTime now = start;
    bool lastDropped = false;
    for (const QString& step : steps) {
        if (step.startsWith(QLatin1Char('+')) || step.startsWith(QLatin1Char('-'))) {
            history.setMuted(step.mid(1).toInt(), step.front() == QLatin1Char('+'));
        } else if (step.startsWith(QLatin1Char('r'))) {
            std::vector<qint32> ids;
            for (const QString& id : step.mid(1).split(QLatin1Char(',')))
                ids.push_back(id.toInt());
            history.restoreMuted(ids);
        } else {
            makeTargets(targets, step);
            now = now.addSecs(900);
            history.update(targets, now);
            // Taken right after the update, so that a mute or unmute step following the last poll
            // could not influence the value compared below.
            lastDropped = history.mutesDropped();
        }
    }
    // changes() holds what the latest update found, not a sum over the steps; in "later poll" the
    // first poll's 2:0>1 is gone by now.
    QCOMPARE(describe(history.changes()), changes);
    QCOMPARE(describe(history.mutedIds()), muted);
    QCOMPARE(lastDropped, dropped);
}

void TargetHistoryTest::sinceFollowsTheStatus() {
    TargetHistory history;
    Targets targets;
    const QDateTime t1 = start.addSecs(600);
    const QDateTime t2 = start.addSecs(1200);
    makeTargets(targets, "1D 2U");
    history.update(targets, start);
    makeTargets(targets, "1D 2W");
    history.update(targets, t1);
    // Target 1 was down in both polls and keeps the time of the first. Target 2 went from 0 to 2
    // in the second poll and takes that poll's time.
    QCOMPARE(history.since(1), std::optional(start));
    QCOMPARE(history.since(2), std::optional(t1));
    makeTargets(targets, "2W");
    history.update(targets, t2);
    // A target missing from the answer loses its time and its status together, while target 2,
    // unchanged since t1, is not moved on to t2.
    QCOMPARE(history.since(1), std::nullopt);
    QCOMPARE(history.status(1), std::nullopt);
    QCOMPARE(history.since(2), std::optional(t1));
    QCOMPARE(history.status(2), std::optional<qint32>(StatusWarning));
}

// Kept from an earlier run: "1D@09:00" (target 1 down since 09:00; "?" after the time: only seen
// since then). The polls come at 10:00, 10:15, ...; the expectation is each target's status and
// since-time after the last, and whether the first answer changed what is kept (a restart to the
// same statuses writes nothing).
void TargetHistoryTest::sinceAcrossARestart_data() {
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QStringList>("polls");
    QTest::addColumn<QString>("since");
    QTest::addColumn<bool>("firstChanged");
    // The question mark survives the restart: target 2 has the same status as before, but its kept
    // time was already a mere sighting and stays one.
    QTest::newRow("same status keeps the kept time")
        << "1D@09:00 2W@08:00?" << QStringList{"1D 2W"} << "1D 09:00, 2W 08:00?" << false;
    // The status changed somewhere between the two runs. Nobody saw when, so the time of the first
    // poll is taken and marked as only seen.
    QTest::newRow("another status is only seen") << "1D@09:00" << QStringList{"1U"} << "1U 10:00?" << true;
    QTest::newRow("nothing kept: only seen") << "" << QStringList{"1D 2U"} << "1D 10:00?, 2U 10:00?" << true;
    QTest::newRow("a kept target gone from the answer")
        << "1D@09:00 2W@08:00?" << QStringList{"1D"} << "1D 09:00" << true;
    // Here the target was polled before and after the change, so 10:15 counts as known although
    // the 10:00 before it did not.
    QTest::newRow("a change in this run is known") << "" << QStringList{"1D", "1U"} << "1U 10:15" << true;
    QTest::newRow("a later change replaces the kept time")
        << "1D@09:00" << QStringList{"1D", "1U", "1D"} << "1D 10:30" << false;
    // Target 1 is not in the first answer, so its kept 09:00 is discarded. On its return at 10:15
    // it is treated like a new target.
    QTest::newRow("kept for the first answer only")
        << "1D@09:00" << QStringList{"2U", "1D 2U"} << "1D 10:15?, 2U 10:00?" << true;
    QTest::newRow("a target new later is only seen")
        << "" << QStringList{"1U", "1U 2D"} << "1U 10:00?, 2D 10:15?" << true;
    // The second record for ID 1 is ignored and does not count as a change. The answer names
    // target 3 first, yet the records come out with 1 before 3.
    QTest::newRow("first kept time of an ID speaks")
        << "1D@09:00 1D@08:00 3U@07:00" << QStringList{"3U 1D"} << "1D 09:00, 3U 07:00" << false;
}

void TargetHistoryTest::sinceAcrossARestart() {
    QFETCH(QString, kept);
    QFETCH(QStringList, polls);
    QFETCH(QString, since);
    QFETCH(bool, firstChanged);
    // Used in both directions: the position of a letter gives the code when parsing, and the code
    // picks the letter when printing. The order must therefore match the status codes.
    const QString letters = QStringLiteral("UDWS"); // by status code
    std::vector<SinceRecord> records;
    // An empty text has to give no records at all; without skipping empty parts it would give one
    // empty part, in which there is no "@" to find.
    for (const QString& k : kept.split(u' ', Qt::SkipEmptyParts)) {
        // For "2W@08:00?" the "@" is at 2: the ID is the text before position 1, the status letter
        // stands at 1, the time is the five characters from 3, and the final "?" makes known
        // false.
        const qsizetype at = k.indexOf(u'@');
        const QTime time = QTime::fromString(k.mid(at + 1, 5), QStringLiteral("HH:mm"));
        records.push_back({k.left(at - 1).toInt(), qint32(letters.indexOf(k[at - 1])),
                           QDateTime(start.date(), time).toMSecsSinceEpoch(), !k.endsWith(u'?')});
    }
    TargetHistory history;
    // Must come before the first update, which is the one that compares the kept records with the
    // answer.
    history.restoreSince(records);
    Targets targets;
    QDateTime now = start;
    for (const QString& poll : polls) {
        makeTargets(targets, poll);
        history.update(targets, now);
        // True in the first turn alone, since the clock moves on by 900 seconds per poll. The flag
        // has to be read here because the next update sets it anew.
        if (now == start)
            QCOMPARE(history.sinceChanged(), firstChanged);
        now = now.addSecs(900);
    }
    QStringList got;
    for (const SinceRecord& r : history.sinceRecords()) {
        got << QStringLiteral("%1%2 %3%4")
                   .arg(r.id)
                   .arg(letters[r.status])
                   .arg(QDateTime::fromMSecsSinceEpoch(r.since).toString(QStringLiteral("HH:mm")))
                   .arg(r.known ? "" : "?");
        QCOMPARE(history.sinceKnown(r.id), r.known);
        QCOMPARE(history.since(r.id), std::optional(QDateTime::fromMSecsSinceEpoch(r.since)));
    }
    QCOMPARE(got.join(QStringLiteral(", ")), since);
    QVERIFY(!history.sinceKnown(99));
}

void TargetHistoryTest::sinceChangedOnlyWithTheTargets() {
    // Polls, and whether what a store keeps changed with each: the first answer, a status, a
    // target that came or went; a mute or the same answer again does not.
    const QStringList polls{"1D 2U", "1D 2U", "+1", "1D 2U", "1D 2W", "1D 2W 3U", "1D 3U", "1D 3U"};
    // Seven values for eight steps, as the mute adds none. In order: first answer, same again,
    // same after the mute, 2 becomes a warning, 3 comes, 2 goes, same again.
    const QList<bool> changed{true, false, false, true, true, true, false};
    TargetHistory history;
    Targets targets;
    QList<bool> got;
    for (const QString& poll : polls) {
        if (poll.startsWith(u'+')) {
            QVERIFY(history.setMuted(poll.mid(1).toInt(), true));
            continue;
        }
        makeTargets(targets, poll);
        // The polls share one time, so nothing but the content of an answer can make the flag
        // differ.
        history.update(targets, start);
        got << history.sinceChanged();
    }
    QCOMPARE(got, changed);
}

void TargetHistoryTest::sinceText_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QDateTime>("since");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<bool>("known");
    QTest::addColumn<QString>("text");
    const QDate day(2026, 3, 2);
    QTest::newRow("minutes") << 1 << QDateTime(day, QTime(10, 32)) << QDateTime(day, QTime(10, 46)) << true
                             << "Down since 10:32 (14 min)";
    // Minutes are cut off, not rounded: 59 seconds are still 0 min, and in the next row 59 min 59
    // s is still 59 min.
    QTest::newRow("under a minute") << 2 << QDateTime(day, QTime(10, 32)) << QDateTime(day, QTime(10, 32, 59))
                                    << true << "Warning since 10:32 (0 min)";
    QTest::newRow("59 minutes") << 1 << QDateTime(day, QTime(9, 0)) << QDateTime(day, QTime(9, 59, 59))
                                << true << "Down since 09:00 (59 min)";
    QTest::newRow("an hour") << 1 << QDateTime(day, QTime(10, 0)) << QDateTime(day, QTime(11, 0)) << true
                             << "Down since 10:00 (1 h 0 min)";
    QTest::newRow("hours") << 0 << QDateTime(day, QTime(8, 0)) << QDateTime(day, QTime(10, 5)) << true
                           << "Up since 08:00 (2 h 5 min)";
    // From a full day on, days and hours are shown and the minutes are left out: 06:00 to 10:00
    // three days later is 3 d 4 h.
    QTest::newRow("days") << 3 << QDateTime(day, QTime(6, 0)) << QDateTime(day.addDays(3), QTime(10, 0))
                          << true << "Suspended since 06:00 (3 d 4 h)";
    // A now before since would give minus 60 minutes; the text stops at 0 min.
    QTest::newRow("clock set back") << 1 << QDateTime(day, QTime(10, 0)) << QDateTime(day, QTime(9, 0))
                                    << true << "Down since 10:00 (0 min)";
    QTest::newRow("only seen") << 1 << QDateTime(day, QTime(10, 32))
                               << QDateTime(day.addDays(2), QTime(10, 46)) << false
                               << "Down, seen since 10:32 (2 d 0 h)";
    QTest::newRow("only seen, up") << 0 << QDateTime(day, QTime(10, 32)) << QDateTime(day, QTime(10, 46))
                                   << false << "Up, seen since 10:32 (14 min)";
}

void TargetHistoryTest::sinceText() {
    QFETCH(int, status);
    QFETCH(QDateTime, since);
    QFETCH(QDateTime, now);
    QFETCH(bool, known);
    QFETCH(QString, text);
    // The namespace is needed: inside this member function the plain name finds the test slot,
    // which hides the free function.
    QCOMPARE(quenwick::sinceText(status, since, now, known), text);
}

void TargetHistoryTest::summaryLeavesMutedOut_data() {
    QTest::addColumn<QString>("poll");
    QTest::addColumn<QList<int>>("muted");
    QTest::addColumn<int>("tray");
    QTest::addColumn<QString>("hint");
    QTest::newRow("none muted") << "1D 2W 3U" << QList<int>{} << int(TrayDownWarning)
                                << "1 down and 1 warning";
    QTest::newRow("only problem muted")
        << "1D 2U" << QList<int>{1} << int(TrayOK) << "No alerts: 1 muted target down";
    // Muted targets count together whatever their status, here one down and one warning. The tray
    // state comes from target 1 alone.
    QTest::newRow("one of two down muted")
        << "1D 2D 3W" << QList<int>{2, 3} << int(TrayDown) << "1 target down, 2 muted";
    // A mute goes by ID, so it covers both rows of ID 5 and the hint counts two muted.
    QTest::newRow("muted ID shared") << "5D 5D 9W" << QList<int>{5} << int(TrayWarning)
                                     << "1 target warning, 2 muted";
}

void TargetHistoryTest::summaryLeavesMutedOut() {
    QFETCH(QString, poll);
    QFETCH(QList<int>, muted);
    QFETCH(int, tray);
    QFETCH(QString, hint);
    Targets targets;
    makeTargets(targets, poll);
    SummaryCounts counts;
    const SummaryResult r =
        summarizeWritten(targets, counts, AlertSettings{}, [&](qint32 id) { return muted.contains(id); });
    QCOMPARE(int(r.trayState), tray);
    QCOMPARE(r.hint, hint);
    // The counts kept for the next poll must leave out the muted as the result does, or the next
    // comparison would start from other numbers.
    QCOMPARE(counts.LastDownCount, r.downCount);
    QCOMPARE(counts.LastWarningCount, r.warningCount);
    // Only the muted targets are quiet: nothing wrong left gives no alert at the first poll.
    QCOMPARE(r.sound.has_value(), r.downCount + r.warningCount > 0);
}

void TargetHistoryTest::readMuted_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("ids");
    QTest::newRow("lines") << QByteArray("[Main]\r\nActive=1\r\n[Muted]\r\n7=1\r\n5=1\r\n") << "5,7";
    QTest::newRow("no section") << QByteArray("[Main]\r\nActive=1\r\n") << "";
    QTest::newRow("section name in any case") << QByteArray("[muted]\n12=1\n") << "12";
    // Skipped are the name that is no number, the empty one and the one beyond 32 bits. Blanks
    // around 5 are ignored, a negative ID is valid, and the result is sorted.
    QTest::newRow("not IDs") << QByteArray("[Muted]\nabc=1\n=1\n 5 =1\n99999999999=1\n-3=1\n") << "-3,5";
    // The value is read as a number and anything but zero is on, so 2 mutes target 4 while "x" and
    // an empty value do not.
    QTest::newRow("not on") << QByteArray("[Muted]\n1=0\n2=x\n3=\n4=2\n") << "4";
    QTest::newRow("first of a name serves") << QByteArray("[Muted]\n5=0\n5=1\n") << "";
    QTest::newRow("other sections alone") << QByteArray("[Muted]\n1=1\n[Other]\n2=1\n[Muted]\n3=1\n") << "1";
    QByteArray many("[Muted]\n");
    for (int i = 0; i < settings::maxMuted + 5; ++i)
        many += QByteArray::number(i) + "=1\n";
    // "cap" is a marker for readMuted(), which then checks the size and the last ID in place of a
    // very long list.
    QTest::newRow("capped") << many << QStringLiteral("cap");
}

void TargetHistoryTest::readMuted() {
    QFETCH(QByteArray, text);
    QFETCH(QString, ids);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    const std::vector<qint32> got = settings::readMuted(IniFile(path));
    if (ids == QStringLiteral("cap")) {
        QCOMPARE(qsizetype(got.size()), settings::maxMuted);
        // The IDs were written from 0 upwards, so this last value shows that the five lines beyond
        // the cap were the ones left out.
        QCOMPARE(got.back(), settings::maxMuted - 1);
    } else {
        QCOMPARE(describe(got), ids);
    }
}

void TargetHistoryTest::writeMutedKeepsTheRest() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The section holds a name that is no ID, a duplicate and an ID with a leading zero, and the
    // file ends without a line break.
    f.write("[Main]\r\nActive=1\r\n[Muted]\r\nabc=1\r\n5=1\r\n07=1\r\n5=1\r\n[Alerts]\r\nUse=2");
    f.close();
    IniFile ini(path);
    settings::writeMuted(ini, {9, 7});
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The lines of the section are replaced as a whole, sorted, and even "abc=1" goes. The other
    // sections stay byte for byte, including the missing line break at the end.
    QCOMPARE(f.readAll(), QByteArray("[Main]\r\nActive=1\r\n[Muted]\r\n7=1\r\n9=1\r\n[Alerts]\r\nUse=2"));
    f.close();
    QCOMPARE(describe(settings::readMuted(ini)), QStringLiteral("7,9"));
    // With no IDs the section header stays and just its lines go.
    settings::writeMuted(ini, {});
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("[Main]\r\nActive=1\r\n[Muted]\r\n[Alerts]\r\nUse=2"));
    f.close();
    // A section as large as the file may be: one pass, not one per line.
    QByteArray many("[Muted]\r\n");
    // A line has at most 15 bytes ("x", up to ten digits and four more), so stopping within 20
    // bytes of the limit keeps the file below it.
    for (int i = 0; many.size() < IniFile::maxFileBytes - 20; ++i)
        many += "x" + QByteArray::number(i) + "=1\r\n";
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(many);
    f.close();
    // The file was rewritten behind the back of ini, so this also shows that the write starts from
    // what is on disk now.
    settings::writeMuted(ini, {1});
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("[Muted]\r\n1=1\r\n"));
}

// Runs the slots with a QCoreApplication, without a GUI. The include below is needed because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TargetHistoryTest)
#include "tst_targethistory.moc"
