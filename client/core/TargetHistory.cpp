#include "TargetHistory.h"

#include "Texts.h"

#include <algorithm>

namespace quenwick {

void TargetHistory::update(const Targets& targets, const QDateTime& now) {
    changes_.clear();
    mutesDropped_ = false;
    lastAnswer_.clear();
    lastAnswer_.reserve(size_t(targets.size()));
    const auto restoredHas = [this](qint32 id) {
        return std::binary_search(restored_.begin(), restored_.end(), id);
    };
    std::unordered_map<qint32, Entry> next;
    next.reserve(size_t(targets.size()));
    for (const TTarget* t : targets) {
        lastAnswer_.emplace_back(t->Id, t->Status);
        if (next.contains(t->Id))
            continue;
        Entry e;
        bool mutedBefore = false;
        qint32 from = StatusOk;
        if (const auto old = entries_.find(t->Id); old != entries_.end()) {
            e = old->second;
            mutedBefore = e.muted;
            from = e.status;
        } else {
            // First seen: as if it had been OK, so that a target that comes in broken is told.
            e.since = now;
            mutedBefore = restoredHas(t->Id);
            e.muted = mutedBefore;
        }
        if (e.status != t->Status || !e.since.isValid()) {
            e.status = t->Status;
            e.since = now;
        }
        if (e.muted && e.status == StatusOk) {
            e.muted = false;
            mutesDropped_ = true;
        }
        if (from != e.status && !mutedBefore && !e.muted)
            changes_.append({t->Id, t->labelText(), from, e.status});
        next.emplace(t->Id, std::move(e));
    }
    for (const auto& [id, e] : entries_)
        mutesDropped_ = mutesDropped_ || (e.muted && !next.contains(id));
    for (const qint32 id : restored_)
        mutesDropped_ = mutesDropped_ || !next.contains(id);
    restored_.clear();
    answered_ = true;
    entries_ = std::move(next);
}

std::optional<QDateTime> TargetHistory::since(qint32 id) const {
    const auto e = entries_.find(id);
    return e == entries_.end() ? std::nullopt : std::optional(e->second.since);
}

std::optional<qint32> TargetHistory::status(qint32 id) const {
    const auto e = entries_.find(id);
    return e == entries_.end() ? std::nullopt : std::optional(e->second.status);
}

bool TargetHistory::isMuted(qint32 id) const {
    const auto e = entries_.find(id);
    return e != entries_.end() && e->second.muted;
}

bool TargetHistory::setMuted(qint32 id, bool muted) {
    const auto e = entries_.find(id);
    if (e == entries_.end() || e->second.muted == muted || (muted && e->second.status == StatusOk))
        return false;
    e->second.muted = muted;
    return true;
}

std::vector<qint32> TargetHistory::mutedIds() const {
    if (!answered_)
        return restored_;
    std::vector<qint32> ids;
    for (const auto& [id, e] : entries_) {
        if (e.muted)
            ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

void TargetHistory::restoreMuted(const std::vector<qint32>& ids) {
    restored_ = ids;
    std::sort(restored_.begin(), restored_.end());
    restored_.erase(std::unique(restored_.begin(), restored_.end()), restored_.end());
}

QString ElapsedText(qint64 seconds) {
    const qint64 minutes = std::max<qint64>(seconds, 0) / 60;
    if (minutes < 60)
        return QString::fromUtf8(texts::elapsedMinutes).arg(minutes);
    const qint64 hours = minutes / 60;
    if (hours < 24)
        return QString::fromUtf8(texts::elapsedHours).arg(hours).arg(minutes % 60);
    return QString::fromUtf8(texts::elapsedDays).arg(hours / 24).arg(hours % 24);
}

QString SinceText(qint32 status, const QDateTime& since, const QDateTime& now) {
    const qsizetype states = qsizetype(std::size(texts::sinceStates));
    const char* state = texts::sinceStates[status >= 0 && status < states ? status : StatusOk];
    return QString::fromUtf8(texts::sinceText)
        .arg(QString::fromUtf8(state), since.toString(QString::fromLatin1(texts::sinceTimeFormat)),
             ElapsedText(since.secsTo(now)));
}

} // namespace quenwick
