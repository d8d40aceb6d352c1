/*
 * Turns the status changes of one poll into the text, target ids and urgency of a desktop
 * notification. The three groups share one budget of names in their fixed order, so down targets
 * are the last to be left out. muteActionText reads the problems list that composeNotice fills, so
 * the action covers only targets the body names.
 */
#include "client/core/DesktopNotice.h"

#include "client/core/Texts.h"

#include <QStringList>

namespace quenwick {

namespace {

// A label from the service is shown whole up to this length; longer ones would crowd out the rest.
constexpr qsizetype longestLabel = 64;

QString shown(const QString& label) {
    // The ellipsis counts towards the limit: a label of 65 characters keeps its first 63 and comes
    // out 64 long.
    return label.size() <= longestLabel ? label : label.left(longestLabel - 1) + QChar(0x2026);
}

NoticeUrgency urgencyOfState(TrayState state) {
    switch (state) {
    case TrayDown:
    case TrayDownWarning:
        return NoticeUrgency::Critical;
    case TrayOK:
        return NoticeUrgency::Low;
    default:
        return NoticeUrgency::Normal;
    }
}

} // namespace

DesktopNotice composeNotice(TrayState state, const QString& summary, const NoticeChanges& changes) {
    DesktopNotice notice;
    notice.title = summary;
    notice.picture = state;
    const struct {
        const char* heading;
        const QList<NoticeTarget>& targets;
        bool problem;
    } groups[] = {
        {texts::noticeDown, changes.down, true},
        {texts::noticeWarnings, changes.warnings, true},
        {texts::noticeRecovered, changes.recovered, false},
    };
    QStringList lines;
    qsizetype left = texts::notificationMaxNames;
    qsizetype more = 0;
    for (const auto& g : groups) {
        QStringList names;
        for (const NoticeTarget& t : g.targets) {
            if (left == 0) {
                // Counting runs on through the later groups: with a limit of 5, three down and
                // four warnings give all three, two warnings and a count of 2.
                ++more;
                continue;
            }
            --left;
            names << shown(t.label);
            notice.named << t.id;
            if (g.problem)
                notice.problems << t.id;
        }
        // A group whose targets all fell past the limit gets no heading.
        if (!names.isEmpty())
            lines << QString::fromUtf8(g.heading) + QStringLiteral(": ") + names.join(QStringLiteral(", "));
    }
    if (more > 0)
        lines << texts::notificationMore(more);
    notice.body = lines.join(u'\n');
    // Judged by the full lists, not by the names that fitted.
    notice.urgency = !changes.down.isEmpty()        ? NoticeUrgency::Critical
                     : !changes.warnings.isEmpty()  ? NoticeUrgency::Normal
                     : !changes.recovered.isEmpty() ? NoticeUrgency::Low
                                                    : urgencyOfState(state);
    return notice;
}

QString muteActionText(const DesktopNotice& notice) {
    if (notice.problems.isEmpty())
        return {};
    return QString::fromUtf8(notice.problems.size() == 1 ? texts::notificationMuteAction
                                                         : texts::notificationMuteActionMany);
}

} // namespace quenwick
