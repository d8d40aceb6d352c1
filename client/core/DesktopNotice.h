#pragma once

#include "client/core/StatusMessages.h"

#include <QList>
#include <QString>
#include <QtGlobal>

namespace quenwick {

// A target named by a notice: its id, for the actions, and its label as the tree shows it.
struct NoticeTarget {
    qint32 id = 0;
    QString label;
    bool operator==(const NoticeTarget&) const = default;
};

// The targets whose status changed in one poll, by what they changed to.
struct NoticeChanges {
    QList<NoticeTarget> down;
    QList<NoticeTarget> warnings;
    QList<NoticeTarget> recovered;
};

enum class NoticeUrgency { Low = 0, Normal = 1, Critical = 2 };

// What the desktop's notification says: the summary line as its title, the changed targets'
// labels as its body (plain text; the sender escapes it where the service reads markup).
struct DesktopNotice {
    QString title;
    QString body;
    NoticeUrgency urgency = NoticeUrgency::Normal;
    TrayState picture = TrayOK;
    QList<qint32> named; // in the body's order; the first is the one to show
    // The named targets that are down or in warning: what its mute action mutes.
    QList<qint32> problems;
    bool expires = false; // goes by itself after a short while rather than when the service decides
};

// The notice's mute action for the targets it names; empty: it offers none.
QString muteActionText(const DesktopNotice& notice);

// Groups down, warnings, recovered, in that order, at most texts::notificationMaxNames labels
// in all, then "and N more". The urgency follows the worst change, or the state where none is
// named.
DesktopNotice composeNotice(TrayState state, const QString& summary, const NoticeChanges& changes);

} // namespace quenwick
