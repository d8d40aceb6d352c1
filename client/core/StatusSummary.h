#pragma once

#include "client/core/StatusMessages.h"
#include "client/core/Target.h"

#include <QString>
#include <functional>
#include <optional>

namespace quenwick {

// Alert kinds of the sound alerts.
enum AlertKind : int { AlertError = 0, AlertWarning = 1, AlertRecovery = 2 };

// Location line markers.
inline constexpr std::string_view MarkerUp = "- UP -";
inline constexpr std::string_view MarkerDown = "- DOWN -";
inline constexpr std::string_view MarkerSuspended = "- Suspended -";

struct LineMarkers {
    bool up = false;
    bool down = false;
    bool suspended = false;
};
LineMarkers findMarkers(std::string_view line);

// The status code that a target's location lines give.
qint32 targetStatusOf(const TTarget& target);

// Counts kept from one summary to the next (both 0 when the main window is made).
struct SummaryCounts {
    qint32 LastDownCount = 0;
    qint32 LastWarningCount = 0;
};

// A sound held back by the Do Not Disturb window: the next summary that still finds problems
// then counts as a change, so the alert is given once the window has ended.
inline void forgetLastCounts(SummaryCounts& counts) {
    counts = SummaryCounts{};
}

// The live alert settings the summary reads.
struct AlertSettings {
    bool UsePopups = true;
    int Use = 1;  // 0 none, 1 sounds, 2 speech; other values: none
    int Time = 1; // 0 always, other values: only first time (on a change)
};

struct SummaryResult {
    bool summarized = false; // false for an empty list: nothing else below applies
    qint32 downCount = 0;
    qint32 warningCount = 0;
    TrayState trayState = TrayOK;
    QString hint;                   // the summary text, for the tray hint and the balloon
    bool changed = false;           // the counts differ from the previous summary's
    bool showBalloon = false;       // balloon picture: trayState; text: hint
    std::optional<AlertKind> sound; // played through the Do Not Disturb check
    QString speechText;             // non-empty: becomes SpeechText and the speech timer starts
};

// The muted targets of a summary, and how many of them are down or in warning.
struct MutedCounts {
    qint32 total = 0;
    qint32 down = 0;
    qint32 warning = 0;
};

// With muted targets the text tells how many: "1 target down, 2 muted". Where every problem is
// muted it never says all is well: "No alerts: 1 muted target down".
QString summaryText(qint32 down, qint32 warning, const MutedCounts& muted = {});
TrayState trayStateFor(qint32 down, qint32 warning);
// The spoken text; `onChange` is the "only first time" setting, under which all-OK is spoken too.
QString spokenText(qint32 down, qint32 warning, bool onChange);

// One summary: writes every target's Status, compares with and updates `counts`, and says what to
// show and which alert to give. An empty list leaves the targets and `counts` alone.
SummaryResult summarizeTargets(const Targets& targets, SummaryCounts& counts, const AlertSettings& settings);

// summarizeTargets in two steps, so that what the statuses decide (the mutes that end) can come
// between: first every target's Status, then the summary of the written codes, in which targets
// that `muted` names count in neither count.
void writeTargetStatuses(const Targets& targets);
// What the statuses' changes tell beyond the counts: a new problem makes a change of the summary
// even where the counts stay equal, and a changed summary's alert is of `kind`.
struct SummaryNews {
    bool newProblem = false;
    std::optional<AlertKind> kind;
};
SummaryResult summarizeWritten(const Targets& targets, SummaryCounts& counts, const AlertSettings& settings,
                               const std::function<bool(qint32)>& muted, const SummaryNews& news = {});

} // namespace quenwick
