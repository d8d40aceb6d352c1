#pragma once

#include "client/core/Target.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace quenwick {

// A target whose status differs from the one the previous complete answer gave it.
struct StatusChange {
    qint32 id;
    QString label;
    qint32 from; // TargetStatus codes
    qint32 to;
};

// A target's status and since when it has had it, as kept between runs (SinceStore).
struct SinceRecord {
    qint32 id = 0;
    qint32 status = 0; // TargetStatus code
    qint64 since = 0;  // milliseconds since the epoch
    // False where `since` only tells when a run first saw the status, not when it began.
    bool known = false;
    friend bool operator==(const SinceRecord&, const SinceRecord&) = default;
};

// What the program remembers of each target between polls, by target ID: its status and since
// when it has had it, from the first poll that saw it, and whether its alerts are muted until it
// recovers. Only complete answers reach it; a target missing from one is forgotten, mute and all.
// Of targets that share an ID, the first in the answer speaks for the ID. A since-time is known
// once this run has seen the status begin, or an earlier run had and the status is still the same;
// otherwise it is only the time the status was first seen.
class TargetHistory {
public:
    // One complete answer whose Status codes are written. At the first answer every target that
    // is not OK counts as changed from OK; so does a target first seen later. A muted target
    // whose status is OK again is muted no more.
    void update(const Targets& targets, const QDateTime& now);

    // The changes of the latest update; targets muted before or after it are left out.
    const QList<StatusChange>& changes() const { return changes_; }
    std::optional<QDateTime> since(qint32 id) const;
    std::optional<qint32> status(qint32 id) const;
    // Whether since(id) is when the status began; false for an unknown target too.
    bool sinceKnown(qint32 id) const;

    // Since-times kept from an earlier run: the next update gives a target it sees for the first
    // time the kept time where the kept status is its status; the others it forgets.
    void restoreSince(std::vector<SinceRecord> records);
    // Whether the latest update changed what sinceRecords() gives: the first one when it differs
    // from what restoreSince() gave, a later one when a status changed or a target came or went.
    bool sinceChanged() const { return sinceChanged_; }
    // Every target of the latest answer, in ID order.
    std::vector<SinceRecord> sinceRecords() const;

    bool isMuted(qint32 id) const;
    // Only a known target that is not OK can be muted; false when nothing changed.
    bool setMuted(qint32 id, bool muted);
    // The muted IDs, ascending.
    std::vector<qint32> mutedIds() const;
    // Mutes kept from an earlier run; the next update drops those of targets that are gone or OK.
    void restoreMuted(const std::vector<qint32>& ids);
    // Whether the latest update ended or dropped a mute.
    bool mutesDropped() const { return mutesDropped_; }

    // Every target of the latest answer in its order, by ID and status: the counts of a summary
    // can be made again when a mute changes between polls.
    const std::vector<std::pair<qint32, qint32>>& lastAnswer() const { return lastAnswer_; }

private:
    // Small and in one block, ordered by ID: the largest answers hold tens of thousands.
    struct Entry {
        qint32 id = 0;
        qint32 status = StatusOk;
        qint64 since = 0; // milliseconds since the epoch
        bool known = false;
        bool muted = false;
    };
    const Entry* find(qint32 id) const;
    Entry* find(qint32 id) { return const_cast<Entry*>(std::as_const(*this).find(id)); }

    std::vector<Entry> entries_;
    std::vector<qint32> restored_;           // mutes of an earlier run waiting for the first answer
    std::vector<SinceRecord> restoredSince_; // since-times of an earlier run, in ID order
    QList<StatusChange> changes_;
    std::vector<std::pair<qint32, qint32>> lastAnswer_;
    bool mutesDropped_ = false;
    bool sinceChanged_ = false;
    bool answered_ = false;
};

// The target's tooltip line: "Down since 10:32 (14 min)"; the state in the tree's words, the time
// of day local, the time since in minutes, hours and minutes, or days and hours. Where the time
// is not known to be the status's beginning: "Down, seen since 10:32 (14 min)".
QString sinceText(qint32 status, const QDateTime& since, const QDateTime& now, bool known = true);
QString elapsedText(qint64 seconds);

} // namespace quenwick
