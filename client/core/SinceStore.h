#pragma once

#include "client/core/TargetHistory.h"

#include <QString>
#include <vector>

namespace quenwick {

// Since when each target has had its status, kept across a restart in a small file of the user's
// state folder: $XDG_STATE_HOME/quenwick/since.dat, or ~/.local/state/quenwick/since.dat. The
// folder is the user's own and owner-only, the file owner-only and replaced whole, never written
// in place; neither is ever reached through a link. Every failure says why in the log
// (quenwick.since) and changes nothing.
class SinceStore {
public:
    // Above the largest answers: a file that holds more is not read, a history of more not kept.
    static constexpr qsizetype maxRecords = 100'000;
    // The longest line: "-2147483648 3 253402300799999 1\n".
    static constexpr qsizetype maxLineBytes = 32;
    static constexpr qint64 maxFileBytes = 64 + qint64(maxRecords) * maxLineBytes;

    // The file in the user's state folder (see defaultPath()).
    SinceStore();
    explicit SinceStore(QString path);

    // Empty where the user has no absolute home to put the state folder in.
    static QString defaultPath();
    const QString& path() const { return path_; }

    // What the file keeps, in ID order; nothing when there is no file, or when it is damaged,
    // too large, no regular file, not the user's own, a link, or in a folder that is not the
    // user's own.
    std::vector<SinceRecord> load() const;
    // Replaces the file with the history's since-times, making the folders that are missing;
    // false when that could not be done. A history of more than maxRecords targets leaves a file
    // that keeps none, so that no stale time outlives it.
    bool save(const TargetHistory& history) const;

private:
    QString path_;
};

} // namespace quenwick
