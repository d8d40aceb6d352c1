/*
 * Decides what a summary does to the tray, the screen, the sound and the speech, and leaves
 * carrying it out to the caller. decideAlerts summarizes an answer, picks the place of the
 * announcement and then lets the quiet rules hold sound and speech back. decideAfterMute reworks
 * tray and notice when a mute changes between polls. State travels in AlertMemory: both take the
 * kept one and return an updated copy, which has to be passed in at the next call.
 */
#include "client/core/AlertPolicy.h"

#include <algorithm>

namespace quenwick {

NoticeChanges noticeChangesOf(const QList<StatusChange>& changes) {
    NoticeChanges c;
    for (const StatusChange& change : changes) {
        const NoticeTarget named{change.id, change.label};
        if (change.to == StatusDown)
            c.down << named;
        else if (change.to == StatusWarning)
            c.warnings << named;
        else if (change.to == StatusOk)
            c.recovered << named;
    }
    return c;
}

Announcement fallbackForUndeliveredNotice(bool balloonPlaceable) {
    return balloonPlaceable ? Announcement::Balloon : Announcement::TrayMessage;
}

bool desktopNoticesOn(std::optional<bool> choice, bool balloonPlaceable) {
    // Without a choice, notices are on exactly when the balloon cannot be placed.
    return choice.value_or(!balloonPlaceable);
}

Announcement announcementPlace(const AlertPreferences& preferences, const AlertSurroundings& surroundings) {
    const bool placeable = surroundings.balloonPlaceable;
    if (!desktopNoticesOn(preferences.desktopNotices, placeable))
        return placeable ? Announcement::Balloon : Announcement::TrayMessage;
    // Notices are wanted here, but without a service the announcement falls back to the balloon or
    // the tray message.
    return surroundings.noticeService ? Announcement::Notice : fallbackForUndeliveredNotice(placeable);
}

DesktopNotice allWellNotice(const QString& hint) {
    DesktopNotice notice;
    notice.title = hint;
    notice.urgency = NoticeUrgency::Low;
    notice.picture = TrayOK;
    notice.expires = true;
    return notice;
}

namespace {

bool isProblem(qint32 status) {
    return status == StatusDown || status == StatusWarning;
}

// What the answer's changes tell beyond the counts: the worst new problem, or recoveries alone.
SummaryNews newsOf(const QList<StatusChange>& changes) {
    bool down = false;
    bool warning = false;
    bool recovered = false;
    for (const StatusChange& c : changes) {
        down = down || c.to == StatusDown;
        warning = warning || c.to == StatusWarning;
        // Only a former problem counts as recovered. A target going from suspended to OK is no
        // recovery here, though noticeChangesOf does list it.
        recovered = recovered || (c.to == StatusOk && isProblem(c.from));
    }
    SummaryNews news;
    news.newProblem = down || warning;
    // The worst kind wins: one target down and one recovered give AlertError, with newProblem set.
    if (down)
        news.kind = AlertError;
    else if (warning)
        news.kind = AlertWarning;
    else if (recovered)
        news.kind = AlertRecovery;
    return news;
}

// Every problem of the answer that is not muted, with the recoveries of this answer: what a
// notice names once a held-back alert has made the changes alone say too little.
NoticeChanges currentProblems(const Targets& targets, const std::function<bool(qint32)>& muted,
                              const QList<StatusChange>& changes) {
    NoticeChanges c;
    for (const TTarget* t : targets) {
        // An empty muted function means that nothing is muted.
        if (!isProblem(t->Status) || (muted && muted(t->Id)))
            continue;
        const NoticeTarget named{t->Id, QString::fromUtf8(t->Label.data(), qsizetype(t->Label.size()))};
        (t->Status == StatusDown ? c.down : c.warnings) << named;
    }
    c.recovered = noticeChangesOf(changes).recovered;
    return c;
}

QString noticeText(const DesktopNotice& notice) {
    return notice.title + u'\n' + notice.body;
}

} // namespace

AlertDecision decideAlerts(const Targets& targets, const QList<StatusChange>& changes,
                           const std::function<bool(qint32)>& muted, const AlertMemory& kept,
                           const AlertPreferences& preferences, const AlertSurroundings& surroundings) {
    AlertDecision d;
    // Copied first, so the caller can store d.memory even when nothing was summarized.
    d.memory = kept;
    const SummaryNews news = preferences.alertOnNewProblems ? newsOf(changes) : SummaryNews{};
    const SummaryResult r = summarizeWritten(targets, d.memory.counts, preferences.summary, muted, news);
    if (!r.summarized)
        return d;
    d.summarized = true;
    d.trayState = r.trayState;
    d.hint = r.hint;
    if (r.showBalloon) {
        d.announcement = announcementPlace(preferences, surroundings);
        if (d.announcement == Announcement::Notice) {
            // kept.heldBack tells of the summary before this one. The first held-back notice
            // therefore names the changes alone, and the next one names every current problem.
            const NoticeChanges named =
                kept.heldBack ? currentProblems(targets, muted, changes) : noticeChangesOf(changes);
            d.notice = composeNotice(r.trayState, r.hint, named);
            d.memory.lastNamed = named;
        } else {
            // Balloon and tray message carry the summary without names, so lastNamed stays as the
            // last notice left it.
            d.notice.title = r.hint;
            d.notice.picture = r.trayState;
        }
    } else if (r.downCount + r.warningCount == 0 &&
               announcementPlace(preferences, surroundings) == Announcement::Notice) {
        // Nothing left to alert about: a notice still telling of problems would lie.
        d.announcement = Announcement::NoticeRefresh;
        d.notice = allWellNotice(r.hint);
        d.memory.lastNamed = {};
    }

    // The desktop's quiet mode holds sounds and speech back as the program's own window holds
    // sounds; it is asked once, and only when one of them is due.
    std::optional<bool> quiet;
    const auto desktopQuiet = [&] {
        if (!quiet)
            quiet =
                preferences.followDesktopQuiet && surroundings.desktopQuiet && surroundings.desktopQuiet();
        return *quiet;
    };
    if (r.sound) {
        // Recorded before the quiet checks, so the caller can see which alert was due even if it
        // stays silent.
        d.sound = r.sound;
        if (desktopQuiet() || holdsSoundBack(preferences.doNotDisturb, surroundings.now))
            d.forgetCounts = true;
        else
            d.playSound = true;
    }
    // Speech yields to the desktop's quiet mode alone; the program's own Do Not Disturb is not
    // asked here.
    if (!r.speechText.isEmpty()) {
        if (desktopQuiet())
            d.forgetCounts = true;
        else
            d.speechText = r.speechText;
    }
    // Has to follow both checks, since either sound or speech can ask for it.
    if (d.forgetCounts)
        forgetLastCounts(d.memory.counts);
    d.memory.heldBack = d.forgetCounts;
    if (d.announcement == Announcement::Notice) {
        // While the hold lasts every poll is a change again; the same words need not come again.
        const QString said = noticeText(d.notice);
        // With the counts forgotten, unchanged problems look new at the next poll. If title and
        // body match the last notice, nothing is sent; once nothing is held back, the same text
        // may appear again.
        if (d.forgetCounts && said == kept.lastNotice)
            d.announcement = Announcement::None;
        d.memory.lastNotice = said;
    }
    return d;
}

// muted must already reflect the change and must be callable, because it is called without a test
// for an empty function.
MuteDecision decideAfterMute(const std::vector<std::pair<qint32, qint32>>& lastAnswer,
                             const std::function<bool(qint32)>& muted, qint32 id, bool nowMuted,
                             const AlertMemory& kept, MuteOrigin origin) {
    qint32 down = 0;
    qint32 warning = 0;
    MutedCounts mutedCounts;
    qint32 ownDown = 0;
    qint32 ownWarning = 0;
    for (const auto& [target, status] : lastAnswer) {
        // Counted before the mute test, because a target that has just been muted leaves the loop
        // body there.
        if (target == id) {
            ownDown += status == StatusDown;
            ownWarning += status == StatusWarning;
        }
        if (muted(target)) {
            ++mutedCounts.total;
            mutedCounts.down += status == StatusDown;
            mutedCounts.warning += status == StatusWarning;
            continue;
        }
        down += status == StatusDown;
        warning += status == StatusWarning;
    }
    MuteDecision d;
    d.memory = kept;
    const qint32 sign = nowMuted ? -1 : 1;
    // Moves the kept counts as if the mute had applied at the last summary, so that the mute
    // itself does not look like a change. Muting a target that is down takes 3 to 2; a kept 0
    // stays 0 instead of becoming -1.
    d.memory.counts.LastDownCount = std::max(0, kept.counts.LastDownCount + sign * ownDown);
    d.memory.counts.LastWarningCount = std::max(0, kept.counts.LastWarningCount + sign * ownWarning);
    d.trayState = trayStateFor(down, warning);
    d.hint = summaryText(down, warning, mutedCounts);

    if (down + warning == 0) {
        d.announcement =
            origin == MuteOrigin::Notice ? Announcement::NoticeClose : Announcement::NoticeRefresh;
        d.notice = allWellNotice(d.hint);
        d.memory.lastNamed = {};
        return d;
    }
    // Names can only drop out here. An unmuted target raises the totals in the summary but is not
    // added to the notice, and the recovered list stays untouched.
    NoticeChanges left = kept.lastNamed;
    const auto unmuted = [&muted](QList<NoticeTarget>& list) {
        list.removeIf([&muted](const NoticeTarget& t) { return muted(t.id); });
    };
    unmuted(left.down);
    unmuted(left.warnings);
    d.announcement = Announcement::NoticeRefresh;
    d.notice = composeNotice(d.trayState, d.hint, left);
    d.memory.lastNamed = left;
    // Keeps the wording of the refreshed notice, so a held-back poll is compared with that and not
    // with the text before the mute.
    d.memory.lastNotice = noticeText(d.notice);
    return d;
}

// No state at all counts as no summary.
bool trayShowsSummary(std::optional<TrayState> state) {
    return state &&
           (*state == TrayOK || *state == TrayDown || *state == TrayWarning || *state == TrayDownWarning);
}

} // namespace quenwick
