/*
 * Turns the marker text in location lines into one status per target, then the statuses into
 * counts, a tray state, texts and at most one alert, either a sound or a spoken text. Statuses
 * have to be written before they are counted, because the summary reads the stored codes and never
 * looks at the lines again. Nothing is remembered here between summaries: the previous counts
 * belong to the caller, who passes them in to be compared and then overwritten. Nothing is shown
 * or played here either; the result only says what is due.
 */
#include "client/core/StatusSummary.h"

#include "client/core/Texts.h"

#include <QtEndian>
#include <bit>
#include <cstdint>
#include <cstring>

namespace quenwick {

namespace {
bool startsWith(std::string_view s, std::size_t at, std::string_view word) {
    // The subtraction cannot wrap, since callers pass a place inside the string. The size test
    // comes first because a place with room for the 6 bytes of "- UP -" may lack room for the 8 of
    // "- DOWN -".
    return s.size() - at >= word.size() && std::memcmp(s.data() + at, word.data(), word.size()) == 0;
}
} // namespace

LineMarkers findMarkers(std::string_view line) {
    // All three markers begin with "- " and differ in the byte after it: one pass finds the
    // hyphens eight bytes at a time (no call per hyphen; a location line is a few dozen bytes),
    // and at most one marker is compared at each.
    static_assert(MarkerUp[2] == 'U' && MarkerDown[2] == 'D' && MarkerSuspended[2] == 'S');
    LineMarkers found;
    if (line.size() < MarkerUp.size())
        return found;
    const char* const p = line.data();
    // Measured with the shortest marker, so at every place up to this one the two bytes after it
    // can be read too.
    const std::size_t last = line.size() - MarkerUp.size(); // the last place a marker can start
    const auto check = [&](std::size_t at) {
        if (p[at] != '-' || p[at + 1] != ' ')
            return;
        switch (p[at + 2]) {
        case 'U':
            found.up = found.up || startsWith(line, at, MarkerUp);
            break;
        case 'D':
            found.down = found.down || startsWith(line, at, MarkerDown);
            break;
        case 'S':
            found.suspended = found.suspended || startsWith(line, at, MarkerSuspended);
            break;
        default:
            break;
        }
    };
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    std::size_t at = 0;
    // Runs only while all eight places are valid starts. With 20 bytes, last is 14: the blocks at
    // 0 and 8 would need places up to 15, so only the first runs and the loop below takes 8 to 14.
    for (; at + 8 <= last + 1; at += 8) {
        // The XOR makes each hyphen a zero byte. Loading as little-endian puts the first character
        // in the lowest byte on any platform, so the trailing zero count divided by 8 is the
        // offset in the block.
        const std::uint64_t x = qFromLittleEndian<quint64>(p + at) ^ (ones * '-');
        // A high bit for each zero byte (and perhaps above one): each is checked anyway.
        for (std::uint64_t hits = (x - ones) & ~x & highs; hits != 0; hits &= hits - 1)
            check(at + std::size_t(std::countr_zero(hits)) / 8);
    }
    for (; at <= last; ++at)
        check(at);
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
    // Down outranks suspended, and one line up with another down gives a warning. A target with no
    // marker at all counts as OK.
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
    // Past this test at most one of the two counts is above zero, so the order of the tests below
    // loses nothing.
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
        // An empty function means no mutes; it is tested first because calling one throws.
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
    // Must be worked out before the counts are overwritten below. If one target recovers while
    // another goes down, both counts stay equal and only newProblem reveals it.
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
            // Also reached when a recovery was refused above: going from 2 down to 1 under
            // "always" sounds the error, as one is still down.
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
