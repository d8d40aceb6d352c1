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
    return choice.value_or(!balloonPlaceable);
}

namespace {

Announcement announcementFor(const AlertPreferences& preferences, const AlertSurroundings& surroundings) {
    const bool placeable = surroundings.balloonPlaceable;
    if (!desktopNoticesOn(preferences.desktopNotices, placeable))
        return placeable ? Announcement::Balloon : Announcement::TrayMessage;
    return surroundings.noticeService ? Announcement::Notice : fallbackForUndeliveredNotice(placeable);
}

} // namespace

AlertDecision decideAlerts(const Targets& targets, const QList<StatusChange>& changes,
                           const std::function<bool(qint32)>& muted, const SummaryCounts& kept,
                           const AlertPreferences& preferences, const AlertSurroundings& surroundings) {
    AlertDecision d;
    d.counts = kept;
    const SummaryResult r = summarizeWritten(targets, d.counts, preferences.summary, muted);
    if (!r.summarized)
        return d;
    d.summarized = true;
    d.trayState = r.trayState;
    d.hint = r.hint;
    if (r.showBalloon) {
        d.announcement = announcementFor(preferences, surroundings);
        d.notice = d.announcement == Announcement::Notice
                       ? composeNotice(r.trayState, r.hint, noticeChangesOf(changes))
                       : DesktopNotice{r.hint, {}, NoticeUrgency::Normal, r.trayState, {}};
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
        d.sound = r.sound;
        if (desktopQuiet() || holdsSoundBack(preferences.doNotDisturb, surroundings.now))
            d.forgetCounts = true;
        else
            d.playSound = true;
    }
    if (!r.speechText.isEmpty()) {
        if (desktopQuiet())
            d.forgetCounts = true;
        else
            d.speechText = r.speechText;
    }
    if (d.forgetCounts)
        forgetLastCounts(d.counts);
    return d;
}

MuteDecision decideAfterMute(const std::vector<std::pair<qint32, qint32>>& lastAnswer,
                             const std::function<bool(qint32)>& muted, qint32 id, bool nowMuted,
                             const SummaryCounts& kept) {
    qint32 down = 0;
    qint32 warning = 0;
    qint32 mutedCount = 0;
    qint32 ownDown = 0;
    qint32 ownWarning = 0;
    for (const auto& [target, status] : lastAnswer) {
        if (target == id) {
            ownDown += status == StatusDown;
            ownWarning += status == StatusWarning;
        }
        if (muted(target)) {
            ++mutedCount;
            continue;
        }
        down += status == StatusDown;
        warning += status == StatusWarning;
    }
    MuteDecision d;
    const qint32 sign = nowMuted ? -1 : 1;
    d.counts.LastDownCount = std::max(0, kept.LastDownCount + sign * ownDown);
    d.counts.LastWarningCount = std::max(0, kept.LastWarningCount + sign * ownWarning);
    d.trayState = trayStateFor(down, warning);
    d.hint = summaryText(down, warning, mutedCount);
    return d;
}

bool trayShowsSummary(std::optional<TrayState> state) {
    return state &&
           (*state == TrayOK || *state == TrayDown || *state == TrayWarning || *state == TrayDownWarning);
}

} // namespace quenwick
