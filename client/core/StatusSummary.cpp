#include "client/core/StatusSummary.h"

#include "client/core/Texts.h"

#include <cstring>

namespace quenwick {

namespace {
bool startsWith(std::string_view s, std::size_t at, std::string_view word) {
    return s.size() - at >= word.size() && std::memcmp(s.data() + at, word.data(), word.size()) == 0;
}
} // namespace

LineMarkers findMarkers(std::string_view line) {
    // All three markers begin with '-', so one scan over the hyphens finds them all.
    LineMarkers found;
    std::size_t at = 0;
    while (at < line.size()) {
        const auto* hyphen = static_cast<const char*>(std::memchr(line.data() + at, '-', line.size() - at));
        if (!hyphen)
            break;
        at = static_cast<std::size_t>(hyphen - line.data());
        found.up = found.up || startsWith(line, at, MarkerUp);
        found.down = found.down || startsWith(line, at, MarkerDown);
        found.suspended = found.suspended || startsWith(line, at, MarkerSuspended);
        ++at;
    }
    return found;
}

qint32 targetStatusOf(const TTarget& target) {
    bool up = false;
    bool down = false;
    bool suspended = false;
    for (const std::string_view line : target.Lines) {
        const LineMarkers m = findMarkers(line);
        up = up || m.up;
        down = down || m.down;
        suspended = suspended || m.suspended;
    }
    if (down)
        return up ? StatusWarning : StatusDown;
    if (up)
        return StatusOk;
    return suspended ? StatusSuspended : StatusOk;
}

TrayState trayStateFor(qint32 down, qint32 warning) {
    if (down > 0)
        return warning > 0 ? TrayDownWarning : TrayDown;
    return warning > 0 ? TrayWarning : TrayOK;
}

namespace {
QString PlainSummaryText(qint32 down, qint32 warning) {
    if (down > 0 && warning > 0)
        return QStringLiteral("%1 down and %2 warning").arg(down).arg(warning);
    if (down == 1)
        return QStringLiteral("1 target down");
    if (down > 1)
        return QStringLiteral("%1 targets down").arg(down);
    if (warning == 1)
        return QStringLiteral("1 target warning");
    if (warning > 1)
        return QStringLiteral("%1 targets warning").arg(warning);
    return QStringLiteral("All targets OK");
}
} // namespace

QString summaryText(qint32 down, qint32 warning, const MutedCounts& muted) {
    if (down == 0 && warning == 0 && muted.down + muted.warning > 0)
        return QString::fromUtf8(texts::noAlertsPrefix) + texts::mutedProblems(muted.down, muted.warning);
    QString text = PlainSummaryText(down, warning);
    if (muted.total > 0)
        text += QString::fromUtf8(texts::mutedHint).arg(muted.total);
    return text;
}

QString spokenText(qint32 down, qint32 warning, bool onChange) {
    if (down > 0) {
        QString text = down == 1 ? QStringLiteral("You have 1 target down")
                                 : QStringLiteral("You have %1 targets down").arg(down);
        if (warning == 1)
            text += QStringLiteral(" and 1 warning");
        else if (warning > 1)
            text += QStringLiteral(" and %1 warnings").arg(warning);
        return text;
    }
    if (warning == 1)
        return QStringLiteral("You have 1 warning");
    if (warning > 1)
        return QStringLiteral("You have %1 warnings").arg(warning);
    return onChange ? QStringLiteral("All your targets are currently OK.") : QString();
}

SummaryResult summarizeTargets(const Targets& targets, SummaryCounts& counts, const AlertSettings& settings) {
    writeTargetStatuses(targets);
    return summarizeWritten(targets, counts, settings, {});
}

void writeTargetStatuses(const Targets& targets) {
    for (TTarget* target : targets)
        target->Status = targetStatusOf(*target);
}

SummaryResult summarizeWritten(const Targets& targets, SummaryCounts& counts, const AlertSettings& settings,
                               const std::function<bool(qint32)>& muted, const SummaryNews& news) {
    SummaryResult r;
    if (targets.empty())
        return r;
    r.summarized = true;
    MutedCounts mutedCounts;
    for (const TTarget* target : targets) {
        if (muted && muted(target->Id)) {
            ++mutedCounts.total;
            mutedCounts.down += target->Status == StatusDown;
            mutedCounts.warning += target->Status == StatusWarning;
            continue;
        }
        r.downCount += target->Status == StatusDown;
        r.warningCount += target->Status == StatusWarning;
    }
    const qint32 d = r.downCount;
    const qint32 w = r.warningCount;
    r.trayState = trayStateFor(d, w);
    r.hint = summaryText(d, w, mutedCounts);
    r.changed = d != counts.LastDownCount || w != counts.LastWarningCount || news.newProblem;
    r.showBalloon = settings.UsePopups && r.changed;
    counts.LastDownCount = d;
    counts.LastWarningCount = w;

    const bool always = settings.Time == 0;
    if (settings.Use == 1) {
        // Under "always" a recovery is never sounded, news or not.
        if (r.changed && news.kind && (*news.kind != AlertRecovery || !always)) {
            r.sound = news.kind;
        } else if (always || r.changed) {
            if (d > 0)
                r.sound = AlertError;
            else if (w > 0)
                r.sound = AlertWarning;
            else if (!always)
                r.sound = AlertRecovery;
        }
    } else if (settings.Use == 2) {
        if (always || r.changed)
            r.speechText = spokenText(d, w, !always);
    }
    return r;
}

} // namespace quenwick
