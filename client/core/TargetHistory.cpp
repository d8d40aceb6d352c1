#include "client/core/TargetHistory.h"

#include "client/core/Texts.h"

#include <algorithm>

namespace quenwick {

void TargetHistory::update(const Targets& targets, const QDateTime& now) {
    const qint64 nowMs = now.toMSecsSinceEpoch();
    changes_.clear();
    mutesDropped_ = false;
    sinceChanged_ = false;

    // Each ID once, the first of the answer speaking for it, in ID order.
    struct Seen {
        qint32 id;
        qint32 status;
        qsizetype at; // place in the answer
    };
    std::vector<Seen> seen;
    seen.reserve(size_t(targets.size()));
    std::vector<std::pair<qint32, qint32>> answer;
    answer.reserve(size_t(targets.size()));
    for (const TTarget* t : targets) {
        seen.push_back({t->Id, t->Status, qsizetype(answer.size())});
        answer.emplace_back(t->Id, t->Status);
    }
    std::stable_sort(seen.begin(), seen.end(), [](const Seen& a, const Seen& b) { return a.id < b.id; });
    seen.erase(
        std::unique(seen.begin(), seen.end(), [](const Seen& a, const Seen& b) { return a.id == b.id; }),
        seen.end());

    struct Found {
        qsizetype at;
        qint32 from;
        qint32 to;
    };
    std::vector<Found> found;
    std::vector<Entry> next;
    next.reserve(seen.size());
    auto old = entries_.cbegin();
    auto kept = restoredSince_.cbegin();
    for (const Seen& s : seen) {
        for (; old != entries_.cend() && old->id < s.id; ++old) {
            mutesDropped_ = mutesDropped_ || old->muted; // gone from the answer
            sinceChanged_ = true;
        }
        Entry e;
        bool mutedBefore = false;
        const bool firstSeen = old == entries_.cend() || old->id != s.id;
        if (!firstSeen) {
            e = *old++;
            mutedBefore = e.muted;
        } else {
            // First seen: as if it had been OK, so that a target that comes in broken is told.
            e.id = s.id;
            mutedBefore = std::binary_search(restored_.begin(), restored_.end(), s.id);
            e.muted = mutedBefore;
        }
        const qint32 from = e.status;
        if (e.status != s.status || firstSeen) {
            e.status = s.status;
            e.since = nowMs;
            // Only a change seen between two answers of this run tells when the status began.
            e.known = !firstSeen;
            sinceChanged_ = true;
        }
        if (firstSeen) {
            while (kept != restoredSince_.cend() && kept->id < s.id)
                ++kept;
            // An earlier run's time stands while the status is still the one it kept.
            if (kept != restoredSince_.cend() && kept->id == s.id && kept->status == s.status) {
                e.since = kept->since;
                e.known = kept->known;
            }
        }
        if (e.muted && e.status == StatusOk) {
            e.muted = false;
            mutesDropped_ = true;
        }
        if (from != e.status && !mutedBefore && !e.muted)
            found.push_back({s.at, from, e.status});
        next.push_back(e);
    }
    for (; old != entries_.cend(); ++old) {
        mutesDropped_ = mutesDropped_ || old->muted;
        sinceChanged_ = true;
    }
    entries_ = std::move(next);
    // The first answer changed the times kept when they differ from what an earlier run kept:
    // after a restart to the same statuses, nothing needs writing.
    if (!answered_)
        sinceChanged_ = sinceRecords() != restoredSince_;
    for (const qint32 id : restored_)
        mutesDropped_ = mutesDropped_ || !find(id);
    restored_.clear();
    restoredSince_ = {};
    answered_ = true;
    // Fresh storage each time: a small answer after a large one keeps nothing of it.
    lastAnswer_ = std::move(answer);

    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.at < b.at; });
    changes_.reserve(qsizetype(found.size()));
    for (const Found& f : found) {
        const TTarget* t = targets[f.at];
        changes_.append({t->Id, t->labelText(), f.from, f.to});
    }
}

const TargetHistory::Entry* TargetHistory::find(qint32 id) const {
    const auto e = std::lower_bound(entries_.begin(), entries_.end(), id,
                                    [](const Entry& a, qint32 b) { return a.id < b; });
    return e != entries_.end() && e->id == id ? &*e : nullptr;
}

std::optional<QDateTime> TargetHistory::since(qint32 id) const {
    const Entry* e = find(id);
    return e ? std::optional(QDateTime::fromMSecsSinceEpoch(e->since)) : std::nullopt;
}

std::optional<qint32> TargetHistory::status(qint32 id) const {
    const Entry* e = find(id);
    return e ? std::optional(e->status) : std::nullopt;
}

bool TargetHistory::sinceKnown(qint32 id) const {
    const Entry* e = find(id);
    return e && e->known;
}

void TargetHistory::restoreSince(std::vector<SinceRecord> records) {
    // The first record of an ID speaks for it, as the first target of an ID in an answer does.
    std::stable_sort(records.begin(), records.end(),
                     [](const SinceRecord& a, const SinceRecord& b) { return a.id < b.id; });
    records.erase(std::unique(records.begin(), records.end(),
                              [](const SinceRecord& a, const SinceRecord& b) { return a.id == b.id; }),
                  records.end());
    restoredSince_ = std::move(records);
}

std::vector<SinceRecord> TargetHistory::sinceRecords() const {
    std::vector<SinceRecord> records;
    records.reserve(entries_.size());
    for (const Entry& e : entries_)
        records.push_back({e.id, e.status, e.since, e.known});
    return records;
}

bool TargetHistory::isMuted(qint32 id) const {
    const Entry* e = find(id);
    return e && e->muted;
}

bool TargetHistory::setMuted(qint32 id, bool muted) {
    Entry* e = find(id);
    if (!e || e->muted == muted || (muted && e->status == StatusOk))
        return false;
    e->muted = muted;
    return true;
}

std::vector<qint32> TargetHistory::mutedIds() const {
    if (!answered_)
        return restored_;
    std::vector<qint32> ids;
    for (const Entry& e : entries_) {
        if (e.muted)
            ids.push_back(e.id);
    }
    return ids; // in ID order already
}

void TargetHistory::restoreMuted(const std::vector<qint32>& ids) {
    restored_ = ids;
    std::sort(restored_.begin(), restored_.end());
    restored_.erase(std::unique(restored_.begin(), restored_.end()), restored_.end());
}

QString elapsedText(qint64 seconds) {
    const qint64 minutes = std::max<qint64>(seconds, 0) / 60;
    if (minutes < 60)
        return QString::fromUtf8(texts::elapsedMinutes).arg(minutes);
    const qint64 hours = minutes / 60;
    if (hours < 24)
        return QString::fromUtf8(texts::elapsedHours).arg(hours).arg(minutes % 60);
    return QString::fromUtf8(texts::elapsedDays).arg(hours / 24).arg(hours % 24);
}

QString sinceText(qint32 status, const QDateTime& since, const QDateTime& now, bool known) {
    const qsizetype states = qsizetype(std::size(texts::sinceStates));
    const char* state = texts::sinceStates[status >= 0 && status < states ? status : StatusOk];
    return QString::fromUtf8(known ? texts::sinceText : texts::seenSinceText)
        .arg(QString::fromUtf8(state), since.toString(QString::fromLatin1(texts::sinceTimeFormat)),
             elapsedText(since.secsTo(now)));
}

} // namespace quenwick
