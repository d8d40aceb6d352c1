#pragma once

#include "client/core/DesktopNotice.h"
#include "client/core/DoNotDisturb.h"
#include "client/core/StatusSummary.h"
#include "client/core/TargetHistory.h"

#include <QList>
#include <QString>
#include <QTime>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace quenwick {

// How the user wants to be told, as the live settings hold it.
struct AlertPreferences {
    AlertSettings summary;
    DoNotDisturb doNotDisturb;
    // The desktop's notifications instead of the balloon; none: only where no balloon can be placed.
    std::optional<bool> desktopNotices;
    bool followDesktopQuiet = true;
    // A target that fails is news even when another recovers in the same answer; off: only a
    // change of the counts is.
    bool alertOnNewProblems = true;
};

// What the policy keeps from one summary to the next.
struct AlertMemory {
    SummaryCounts counts;
    // The summary before held a sound or speech back: the next notice names every current problem.
    bool heldBack = false;
    // The latest notice decided: what it said, so that a held-back poll does not send it again,
    // and whom it named, so that a mute can take them out of it.
    QString lastNotice;
    NoticeChanges lastNamed;
};

// What the desktop is like at the moment of a summary.
struct AlertSurroundings {
    QTime now;
    // The desktop's own Do Not Disturb; asked only when a sound or speech is due and followed.
    std::function<bool()> desktopQuiet;
    bool balloonPlaceable = true; // the window system lets the balloon be placed and faded
    bool noticeService = true;    // a notification service can be reached
};

// How a summary's change reaches the screen.
// NoticeRefresh: the notice on screen, where it still tells of problems, is replaced by this one;
// nothing happens where there is none. NoticeClose: the notice on screen goes.
enum class Announcement { None, Balloon, Notice, TrayMessage, NoticeRefresh, NoticeClose };

// Every decision of one summary; the tray, the balloon, the notifier, the alert player and the
// speech queue only carry them out.
struct AlertDecision {
    bool summarized = false; // false for an empty answer: nothing below applies
    TrayState trayState = TrayOK;
    QString hint;
    Announcement announcement = Announcement::None;
    // What is announced: the summary as title, the state's picture and, for a notice, the targets
    // that changed.
    DesktopNotice notice;
    std::optional<AlertKind> sound; // the alert the summary calls for, even when held back
    bool playSound = false;         // false: none, or held back
    QString speechText;             // what is spoken now; empty: nothing, or held back
    // A sound or speech was held back: the counts are forgotten, so the alert comes again at the
    // next summary that still finds the problems.
    bool forgetCounts = false;
    AlertMemory memory; // kept for the next summary
};

// Whether announcements go to the desktop's notifications; without a choice of the user's, only
// where the balloon cannot be placed (the desktop keeps windows from choosing their position).
bool desktopNoticesOn(std::optional<bool> choice, bool balloonPlaceable);

// The targets whose status the summary saw change, grouped as a notice names them; a target that
// became suspended is no news.
NoticeChanges noticeChangesOf(const QList<StatusChange>& changes);

// Where an announcement goes with these preferences on this desktop.
Announcement announcementPlace(const AlertPreferences& preferences, const AlertSurroundings& surroundings);

// One summary of an answer whose statuses are written. `changes` are the history's changes of this
// answer; `muted` names the targets that count nowhere; `kept` the counts of the summary before.
AlertDecision decideAlerts(const Targets& targets, const QList<StatusChange>& changes,
                           const std::function<bool(qint32)>& muted, const AlertMemory& kept,
                           const AlertPreferences& preferences, const AlertSurroundings& surroundings);

// Where the announcement goes when the notification service did not take a notice.
Announcement fallbackForUndeliveredNotice(bool balloonPlaceable);

// A mute changed between polls: no alert, the kept counts move by what the target adds or takes
// away (counts that a held-back alert cleared stay cleared), and the tray, where it shows a
// summary, shows the new one. The notice on screen follows: it names the targets it named less
// the muted ones under the new summary; with no problem left it goes where the mute was made from
// the notice itself, and otherwise gives way to a short one that says all is well.
enum class MuteOrigin { Elsewhere, Notice };
struct MuteDecision {
    AlertMemory memory;
    TrayState trayState = TrayOK;
    QString hint;
    Announcement announcement = Announcement::NoticeRefresh; // NoticeRefresh or NoticeClose
    DesktopNotice notice;
};
MuteDecision decideAfterMute(const std::vector<std::pair<qint32, qint32>>& lastAnswer,
                             const std::function<bool(qint32)>& muted, qint32 id, bool nowMuted,
                             const AlertMemory& kept, MuteOrigin origin = MuteOrigin::Elsewhere);

// The short notice that replaces one about problems once none is left to alert about.
DesktopNotice allWellNotice(const QString& hint);

// Whether the tray shows a summary that a mute may change (not a message or a poll on its way).
bool trayShowsSummary(std::optional<TrayState> state);

} // namespace quenwick
