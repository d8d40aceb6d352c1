#include "client/core/AlertPolicy.h"
#include "tests/support/ShortAnswer.h"

#include <QTest>

using namespace quenwick;

namespace {

using test::makeTargets;

const char* announcementName(Announcement a) {
    switch (a) {
    case Announcement::Balloon:
        return "balloon";
    case Announcement::Notice:
        return "notice";
    case Announcement::TrayMessage:
        return "tray";
    case Announcement::NoticeRefresh:
        return "refresh";
    case Announcement::NoticeClose:
        return "close";
    case Announcement::None:
        break;
    }
    return "none";
}

QString ids(const QList<qint32>& list) {
    QStringList text;
    for (const qint32 id : list)
        text << QString::number(id);
    return text.join(QLatin1Char(','));
}

// "<announcement> [named IDs] mute=<IDs the action mutes>"
QString describeNotice(Announcement where, const DesktopNotice& notice) {
    QString text = QString::fromLatin1(announcementName(where));
    if (!notice.named.isEmpty())
        text += QStringLiteral(" [%1]").arg(ids(notice.named));
    if (!muteActionText(notice).isEmpty())
        text += QStringLiteral(" mute=") + ids(notice.problems);
    return text;
}

// "<tray state> <hint> | <announcement> [named IDs] mute=<IDs> | sound=<kind><+ played, - held> |
// say=<text> | forget"
QString describe(const AlertDecision& d) {
    QString text = QStringLiteral("%1 %2 | ").arg(int(d.trayState)).arg(d.hint) +
                   describeNotice(d.announcement, d.notice);
    text += QStringLiteral(" | sound=") +
            (d.sound ? QString::number(*d.sound) + (d.playSound ? "+" : "-") : QStringLiteral("none"));
    text += QStringLiteral(" | say=") + d.speechText;
    if (d.forgetCounts)
        text += QStringLiteral(" | forget");
    return text;
}

struct Row {
    const char* name;
    const char* before; // the previous answer; "" at the first
    const char* now;
    const char* muted; // IDs muted between the two answers
    // Unless the options say otherwise: sounds on a change, popups, no quiet hours, noon, the
    // platform's default for notices, following the desktop's quiet, a desktop that is not quiet,
    // a place for the balloon and a notification service, new problems told. Options: speech,
    // silent (neither), always, nopopups, dnd (22:00-08:00), at=HH:MM, notices, nonotices,
    // nofollow, quiet, noplace, noservice, countsonly (new problems not told).
    const char* options;
    const char* expected;
};

// Every row starts from the counts its "before" answer left (none: both 0).
const Row rows[] = {
    // The summary's own rules: a change of the counts is announced once, by its worst news.
    {"first poll, all OK", "", "1O 2O", "", "", "1 All targets OK | none | sound=none | say="},
    {"first poll, one down", "", "1D 2O", "", "", "2 1 target down | balloon | sound=0+ | say="},
    {"unchanged problem", "1D 2O", "1D 2O", "", "", "2 1 target down | none | sound=none | say="},
    {"unchanged problem, always", "1D 2O", "1D 2O", "", "always", "2 1 target down | none | sound=0+ | say="},
    {"recovery", "1D 2O", "1O 2O", "", "", "1 All targets OK | balloon | sound=2+ | say="},
    {"warning", "1O 2O", "1W 2O", "", "", "3 1 target warning | balloon | sound=1+ | say="},
    {"down and warning", "1O 2O", "1D 2W", "", "", "6 1 down and 1 warning | balloon | sound=0+ | say="},
    {"suspended is no problem", "1O", "1S", "", "", "1 All targets OK | none | sound=none | say="},
    {"no popups", "1O", "1D", "", "nopopups", "2 1 target down | none | sound=0+ | say="},
    {"no sounds", "1O", "1D", "", "silent", "2 1 target down | balloon | sound=none | say="},
    {"speech on a change", "1O", "1D", "", "speech",
     "2 1 target down | balloon | sound=none | say=You have 1 target down"},
    {"speech of a recovery", "1D", "1O", "", "speech",
     "1 All targets OK | balloon | sound=none | say=All your targets are currently OK."},
    {"speech always, all OK", "1O", "1O", "", "speech always", "1 All targets OK | none | sound=none | say="},

    // Do Not Disturb holds sounds back, never speech or the balloon, and the counts are forgotten.
    {"dnd off at night", "1O", "1D", "", "at=23:30", "2 1 target down | balloon | sound=0+ | say="},
    {"dnd at night", "1O", "1D", "", "dnd at=23:30", "2 1 target down | balloon | sound=0- | say= | forget"},
    {"dnd at noon", "1O", "1D", "", "dnd", "2 1 target down | balloon | sound=0+ | say="},
    {"dnd holds no speech", "1O", "1D", "", "dnd at=23:30 speech",
     "2 1 target down | balloon | sound=none | say=You have 1 target down"},
    {"dnd holds a recovery", "1D", "1O", "", "dnd at=23:30",
     "1 All targets OK | balloon | sound=2- | say= | forget"},

    // The desktop's own quiet holds sounds and speech back, when followed.
    {"desktop quiet, sound", "1O", "1D", "", "quiet", "2 1 target down | balloon | sound=0- | say= | forget"},
    {"desktop quiet, speech", "1O", "1D", "", "quiet speech",
     "2 1 target down | balloon | sound=none | say= | forget"},
    {"desktop quiet not followed", "1O", "1D", "", "quiet nofollow",
     "2 1 target down | balloon | sound=0+ | say="},
    {"desktop quiet, nothing due", "1D", "1D", "", "quiet", "2 1 target down | none | sound=none | say="},

    // Mutes: a muted target counts nowhere and is named by no notice.
    // Mutes: a muted target counts nowhere and is named by no notice; the hint never says all is
    // well while a muted one is not.
    {"muted target stays down", "1D 2O", "1D 2O", "1", "",
     "1 No alerts: 1 muted target down | none | sound=none | say="},
    {"muted down and warning", "1D 2W 3O", "1D 2W 3O", "1 2", "",
     "1 No alerts: 1 muted down and 1 muted warning | none | sound=none | say="},
    {"muted targets warning", "1W 2W", "1W 2W", "1 2", "",
     "1 No alerts: 2 muted targets warning | none | sound=none | say="},
    {"another fails beside a muted one", "1D 2O", "1D 2D", "1", "notices",
     "2 1 target down, 1 muted | notice [2] mute=2 | sound=0+ | say="},

    // A target that fails while another recovers is news though the counts stay equal; its kind
    // is the worst new problem's, and recoveries alone sound as a recovery.
    {"swap", "1D 2O", "1O 2D", "", "", "2 1 target down | balloon | sound=0+ | say="},
    {"swap, notice names both", "1D 2O", "1O 2D", "", "notices",
     "2 1 target down | notice [2,1] mute=2 | sound=0+ | say="},
    {"swap of warnings", "1W 2O", "1O 2W", "", "", "3 1 target warning | balloon | sound=1+ | say="},
    {"swap, spoken", "1D 2O", "1O 2D", "", "speech",
     "2 1 target down | balloon | sound=none | say=You have 1 target down"},
    {"swap, counts only", "1D 2O", "1O 2D", "", "countsonly", "2 1 target down | none | sound=none | say="},
    {"down becomes warning as another goes down", "1D 2O 3O", "1W 2D 3O", "", "",
     "6 1 down and 1 warning | balloon | sound=0+ | say="},
    {"one of two recovers", "1D 2D", "1O 2D", "", "", "2 1 target down | balloon | sound=2+ | say="},
    {"one of two recovers, counts only", "1D 2D", "1O 2D", "", "countsonly",
     "2 1 target down | balloon | sound=0+ | say="},
    {"suspended one comes back", "1S 2D", "1O 2D", "", "", "2 1 target down | none | sound=none | say="},

    // Where the announcement goes.
    {"notices chosen", "1O 2O", "1D 2W", "", "notices",
     "6 1 down and 1 warning | notice [1,2] mute=1,2 | sound=0+ | say="},
    {"notice names recoveries, offers no mute", "1D 2O", "1O 2O", "", "notices",
     "1 All targets OK | notice [1] | sound=2+ | say="},
    {"several named, one action for them", "1O 2O 3O", "1D 2D 3W", "", "notices",
     "6 2 down and 1 warning | notice [1,2,3] mute=1,2,3 | sound=0+ | say="},
    // A notice still on screen must not tell of problems that are gone.
    {"all well, notices", "1O", "1O", "", "notices", "1 All targets OK | refresh | sound=none | say="},
    {"all muted, notices", "1D", "1D", "1", "notices",
     "1 No alerts: 1 muted target down | refresh | sound=none | say="},
    {"problem stays, notices", "1D", "1D", "", "notices", "2 1 target down | none | sound=none | say="},
    {"all well, balloons", "1O", "1O", "", "nonotices", "1 All targets OK | none | sound=none | say="},
    {"notices chosen, no service", "1O", "1D", "", "notices noservice",
     "2 1 target down | balloon | sound=0+ | say="},
    {"no balloon place: notices by default", "1O", "1D", "", "noplace",
     "2 1 target down | notice [1] mute=1 | sound=0+ | say="},
    {"no balloon place, no service", "1O", "1D", "", "noplace noservice",
     "2 1 target down | tray | sound=0+ | say="},
    {"no balloon place, notices off", "1O", "1D", "", "noplace nonotices",
     "2 1 target down | tray | sound=0+ | say="},
    {"notices off, balloon", "1O", "1D", "", "nonotices", "2 1 target down | balloon | sound=0+ | say="},
};

// The preferences and surroundings a row's options give; `quiet`: the desktop's answer.
bool applyOptions(const char* options, AlertPreferences& preferences, AlertSurroundings& surroundings,
                  bool& quiet) {
    preferences.summary = AlertSettings{true, 1, 1};
    preferences.doNotDisturb = DoNotDisturb{false, QTime(22, 0), QTime(8, 0)};
    surroundings.now = QTime(12, 0);
    for (const QString& o : QString::fromLatin1(options).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (o == u"speech")
            preferences.summary.Use = 2;
        else if (o == u"silent")
            preferences.summary.Use = 0;
        else if (o == u"always")
            preferences.summary.Time = 0;
        else if (o == u"nopopups")
            preferences.summary.UsePopups = false;
        else if (o == u"dnd")
            preferences.doNotDisturb.SilentEnabled = true;
        else if (o.startsWith(u"at="))
            surroundings.now = QTime::fromString(o.mid(3), QStringLiteral("HH:mm"));
        else if (o == u"notices")
            preferences.desktopNotices = true;
        else if (o == u"nonotices")
            preferences.desktopNotices = false;
        else if (o == u"nofollow")
            preferences.followDesktopQuiet = false;
        else if (o == u"quiet")
            quiet = true;
        else if (o == u"noplace")
            surroundings.balloonPlaceable = false;
        else if (o == u"noservice")
            surroundings.noticeService = false;
        else if (o == u"countsonly")
            preferences.alertOnNewProblems = false;
        else
            return false;
    }
    return true;
}

} // namespace

class AlertPolicyTest : public QObject {
    Q_OBJECT
private slots:
    void decisions_data() {
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(std::size(rows)); ++i)
            QTest::newRow(rows[i].name) << i;
    }
    void decisions() {
        QFETCH(int, row);
        const Row& r = rows[row];
        TargetHistory history;
        AlertMemory kept;
        Targets before;
        Targets now;
        QSet<qint32> muted;
        const auto isMuted = [&muted](qint32 id) { return muted.contains(id); };
        const QDateTime start(QDate(2026, 1, 5), QTime(9, 0));
        if (*r.before) {
            makeTargets(before, QString::fromLatin1(r.before));
            history.update(before, start);
            // The counts the previous summary left, as a quiet one leaves them.
            kept = decideAlerts(before, history.changes(), isMuted, kept, {}, {}).memory;
        }
        for (const QString& id : QString::fromLatin1(r.muted).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            QVERIFY(history.setMuted(id.toInt(), true));
            muted.insert(id.toInt());
            kept = decideAfterMute(history.lastAnswer(), isMuted, id.toInt(), true, kept).memory;
        }
        makeTargets(now, QString::fromLatin1(r.now));
        history.update(now, start.addSecs(600));

        AlertPreferences preferences;
        AlertSurroundings surroundings;
        bool quiet = false;
        QVERIFY2(applyOptions(r.options, preferences, surroundings, quiet), r.options);
        int asked = 0;
        surroundings.desktopQuiet = [&asked, quiet] {
            ++asked;
            return quiet;
        };

        const AlertDecision d =
            decideAlerts(now, history.changes(), isMuted, kept, preferences, surroundings);
        QCOMPARE(describe(d), QString::fromUtf8(r.expected));
        // The desktop is asked at most once, and only when a sound or speech is due and followed.
        const bool due = d.sound || !d.speechText.isEmpty() || (d.forgetCounts && !d.sound);
        QVERIFY(asked <= 1);
        if (!preferences.followDesktopQuiet || !due)
            QCOMPARE(asked, 0);
        // What is held back comes again at the next summary that still finds the problem.
        if (d.forgetCounts) {
            QCOMPARE(d.memory.counts.LastDownCount, 0);
            QCOMPARE(d.memory.counts.LastWarningCount, 0);
        }
        // A notice is never empty of what it is about.
        if (d.announcement == Announcement::Notice && d.notice.urgency != NoticeUrgency::Low)
            QVERIFY(!d.notice.body.isEmpty());
    }

    // A held-back alert is given at the first summary after the quiet hours.
    void heldBackAlertComesAfterTheWindow() {
        Targets targets;
        makeTargets(targets, QStringLiteral("1D"));
        AlertPreferences preferences;
        preferences.doNotDisturb = DoNotDisturb{true, QTime(22, 0), QTime(8, 0)};
        AlertSurroundings surroundings;
        AlertMemory kept;
        QStringList sounds;
        for (const QTime at : {QTime(23, 0), QTime(2, 0), QTime(9, 0), QTime(10, 0)}) {
            surroundings.now = at;
            const AlertDecision d = decideAlerts(targets, {}, {}, kept, preferences, surroundings);
            kept = d.memory;
            sounds << (d.sound ? QString::number(*d.sound) + (d.playSound ? "+" : "-")
                               : QStringLiteral("none"));
        }
        QCOMPARE(sounds, (QStringList{"0-", "0-", "0+", "none"}));
    }

    // A sound due inside the Do Not Disturb window is held back and the counts are forgotten; one
    // outside it plays. Both ends lie outside the window.
    void doNotDisturbWindow_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QTime>("from");
        QTest::addColumn<QTime>("to");
        QTest::addColumn<QTime>("now");
        QTest::addColumn<bool>("held");
        const QTime t22(22, 0), t08(8, 0), t09(9, 0), t17(17, 0);
        QTest::newRow("off at 23:30") << false << t22 << t08 << QTime(23, 30) << false;
        QTest::newRow("night 23:30") << true << t22 << t08 << QTime(23, 30) << true;
        QTest::newRow("night 03:00") << true << t22 << t08 << QTime(3, 0) << true;
        QTest::newRow("night 12:00") << true << t22 << t08 << QTime(12, 0) << false;
        QTest::newRow("night end 08:00:00") << true << t22 << t08 << t08 << false;
        QTest::newRow("night start 22:00:00") << true << t22 << t08 << t22 << false;
        QTest::newRow("night 07:59:59") << true << t22 << t08 << QTime(7, 59, 59) << true;
        QTest::newRow("day 12:00") << true << t09 << t17 << QTime(12, 0) << true;
        QTest::newRow("day 08:59") << true << t09 << t17 << QTime(8, 59) << false;
        QTest::newRow("day end 17:00") << true << t09 << t17 << t17 << false;
        QTest::newRow("day start 09:00") << true << t09 << t17 << t09 << false;
        QTest::newRow("equal ends, that instant") << true << t09 << t09 << t09 << false;
        QTest::newRow("equal ends, a second later") << true << t09 << t09 << QTime(9, 0, 1) << true;
        QTest::newRow("equal ends, a second before") << true << t09 << t09 << QTime(8, 59, 59) << true;
    }
    void doNotDisturbWindow() {
        QFETCH(bool, enabled);
        QFETCH(QTime, from);
        QFETCH(QTime, to);
        QFETCH(QTime, now);
        QFETCH(bool, held);
        Targets targets;
        makeTargets(targets, QStringLiteral("1D"));
        AlertPreferences preferences;
        preferences.doNotDisturb = DoNotDisturb{enabled, from, to};
        AlertSurroundings surroundings;
        surroundings.now = now;
        const AlertDecision d = decideAlerts(targets, {}, {}, {}, preferences, surroundings);
        QCOMPARE(d.sound, std::optional<AlertKind>(AlertError));
        QCOMPARE(d.playSound, !held);
        QCOMPARE(d.forgetCounts, held);
        QCOMPARE(d.memory.counts.LastDownCount, held ? 0 : 1);
    }

    // An empty answer decides nothing and keeps the counts.
    void emptyAnswer() {
        Targets targets;
        makeTargets(targets, QString());
        AlertMemory kept;
        kept.counts = {2, 1};
        const AlertDecision d = decideAlerts(targets, {}, {}, kept, {}, {});
        QVERIFY(!d.summarized);
        QCOMPARE(d.announcement, Announcement::None);
        QCOMPARE(d.memory.counts.LastDownCount, 2);
        QCOMPARE(d.memory.counts.LastWarningCount, 1);
    }

    void undeliveredNotice() {
        QCOMPARE(fallbackForUndeliveredNotice(true), Announcement::Balloon);
        QCOMPARE(fallbackForUndeliveredNotice(false), Announcement::TrayMessage);
    }

    // A mute between polls moves the kept counts by the target's own share and gives the tray the
    // summary without it; counts a held-back alert cleared stay cleared. The notice on screen,
    // which named every problem of the answer, loses the muted ones, or goes when none is left.
    void afterMute_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QList<qint32>>("mutedAfter");
        QTest::addColumn<qint32>("id");
        QTest::addColumn<bool>("nowMuted");
        QTest::addColumn<QList<qint32>>("kept");
        QTest::addColumn<bool>("fromNotice");
        QTest::addColumn<QString>("expected"); // "<down>/<warning> <tray> <hint> | <notice>"

        QTest::newRow("mute the one down") << "1D 2O" << QList<qint32>{1} << 1 << true << QList<qint32>{1, 0}
                                           << false << "0/0 1 No alerts: 1 muted target down | refresh";
        QTest::newRow("mute the one down from its notice")
            << "1D 2O" << QList<qint32>{1} << 1 << true << QList<qint32>{1, 0} << true
            << "0/0 1 No alerts: 1 muted target down | close";
        QTest::newRow("mute one of two") << "1D 2W" << QList<qint32>{2} << 2 << true << QList<qint32>{1, 1}
                                         << false << "1/0 2 1 target down, 1 muted | refresh [1] mute=1";
        QTest::newRow("mute one of two from the notice")
            << "1D 2W" << QList<qint32>{2} << 2 << true << QList<qint32>{1, 1} << true
            << "1/0 2 1 target down, 1 muted | refresh [1] mute=1";
        QTest::newRow("unmute") << "1D 2O" << QList<qint32>{} << 1 << false << QList<qint32>{0, 0} << false
                                << "1/0 2 1 target down | refresh [1] mute=1";
        QTest::newRow("cleared counts stay cleared")
            << "1D 2D" << QList<qint32>{1} << 1 << true << QList<qint32>{0, 0} << false
            << "0/0 2 1 target down, 1 muted | refresh [2] mute=2";
    }
    void afterMute() {
        QFETCH(QString, answer);
        QFETCH(QList<qint32>, mutedAfter);
        QFETCH(qint32, id);
        QFETCH(bool, nowMuted);
        QFETCH(QList<qint32>, kept);
        QFETCH(bool, fromNotice);
        QFETCH(QString, expected);
        Targets targets;
        makeTargets(targets, answer);
        std::vector<std::pair<qint32, qint32>> last;
        AlertMemory memory;
        memory.counts = SummaryCounts{kept.at(0), kept.at(1)};
        for (const TTarget* t : targets) {
            last.emplace_back(t->Id, t->Status);
            const NoticeTarget named{t->Id, QStringLiteral("t%1").arg(t->Id)};
            if (t->Status == StatusDown)
                memory.lastNamed.down << named;
            else if (t->Status == StatusWarning)
                memory.lastNamed.warnings << named;
        }
        const MuteDecision d = decideAfterMute(
            last, [&](qint32 target) { return mutedAfter.contains(target); }, id, nowMuted, memory,
            fromNotice ? MuteOrigin::Notice : MuteOrigin::Elsewhere);
        QCOMPARE(QStringLiteral("%1/%2 %3 %4 | ")
                         .arg(d.memory.counts.LastDownCount)
                         .arg(d.memory.counts.LastWarningCount)
                         .arg(int(d.trayState))
                         .arg(d.hint) +
                     describeNotice(d.announcement, d.notice),
                 expected);
        if (d.announcement == Announcement::NoticeRefresh && d.notice.named.isEmpty()) {
            QCOMPARE(d.notice.urgency, NoticeUrgency::Low);
            QVERIFY(d.notice.expires);
        }
    }

    // While sounds are held back every poll is a change again: the notice names every current
    // problem, is not sent again with the same words, and comes with the sound once the hold ends.
    void heldBackNotices() {
        const struct {
            QTime at;
            const char* answer;
            const char* expected; // notice [named] mute=... | sound | body
        } steps[] = {
            {QTime(23, 0), "1D 2O", "notice [1] mute=1 | 0- | Down: t1"},
            {QTime(23, 10), "1D 2O", "none | 0- | "},
            {QTime(23, 20), "1D 2W", "notice [1,2] mute=1,2 | 1- | Down: t1\nWarnings: t2"},
            {QTime(23, 30), "1D 2O", "notice [1,2] mute=1 | 2- | Down: t1\nRecovered: t2"},
            {QTime(23, 40), "1D 2O", "notice [1] mute=1 | 0- | Down: t1"},
            {QTime(23, 50), "1D 2O", "none | 0- | "},
            {QTime(9, 0), "1D 2O", "notice [1] mute=1 | 0+ | Down: t1"},
            {QTime(9, 10), "1D 2O", "none | none | "},
        };
        AlertPreferences preferences;
        preferences.doNotDisturb = DoNotDisturb{true, QTime(22, 0), QTime(8, 0)};
        preferences.desktopNotices = true;
        AlertSurroundings surroundings;
        TargetHistory history;
        AlertMemory kept;
        const QDate day(2026, 1, 5);
        for (const auto& step : steps) {
            Targets targets;
            makeTargets(targets, QString::fromLatin1(step.answer));
            history.update(targets, QDateTime(day, step.at));
            surroundings.now = step.at;
            const AlertDecision d =
                decideAlerts(targets, history.changes(), {}, kept, preferences, surroundings);
            kept = d.memory;
            const QString sound =
                d.sound ? QString::number(*d.sound) + (d.playSound ? "+" : "-") : QStringLiteral("none");
            const QString body = d.announcement == Announcement::Notice ? d.notice.body : QString();
            const QString notice = d.announcement == Announcement::None
                                       ? QStringLiteral("none")
                                       : describeNotice(d.announcement, d.notice);
            QCOMPARE(notice + QStringLiteral(" | ") + sound + QStringLiteral(" | ") + body,
                     QString::fromUtf8(step.expected).replace(QLatin1String("\\n"), QLatin1String("\n")));
        }
    }
};

QTEST_GUILESS_MAIN(AlertPolicyTest)
#include "tst_alertpolicy.moc"
