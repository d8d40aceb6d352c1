#pragma once

#include "client/core/Target.h"

#include <QString>
#include <cstddef>
#include <functional>
#include <string_view>
#include <type_traits>

namespace quenwick {

// Given the raw text of each line before it is read as a row; true means the line is a service
// answer and reading stops. With a place finder (nextAnswerWordPlace), lines without such a place
// are taken as rows without asking the check: it must then say false for every one of them.
class ResponseLineCheck {
public:
    using PlaceFinder = std::size_t (*)(std::string_view text, std::size_t from);

    template <class F>
    requires(!std::is_same_v<std::decay_t<F>, ResponseLineCheck> &&
             std::is_invocable_r_v<bool, F&, std::string_view>)
        ResponseLineCheck(F check, PlaceFinder finder = nullptr)
        : check_(std::move(check)), places_(finder) {}

    bool operator()(std::string_view rawLine) const { return check_(rawLine); }
    PlaceFinder places() const { return places_; }

private:
    std::function<bool(std::string_view)> check_;
    PlaceFinder places_;
};

// Reads a status response (";"-separated rows: id, label, place, -, -, state, -, -, detail) into
// `targets`, grouping consecutive rows of equal id into one target. Returns false as soon as
// `checkLine` accepts a line; the targets read before it stay in the list. Raises quenwick::Error
// naming the line for an empty line, a row of fewer than 6 or of 7 or 8 fields, or a bad id, and
// naming the file when it cannot be opened. The file is read in one go; the list keeps no handle.
bool ReadTargets(const QString& path, Targets& targets, const ResponseLineCheck& checkLine);

// The same reading through TznlCsvParser, record by record. Same targets, same errors; kept as
// the reference the fast reader is checked against.
bool readTargetsByRecords(const QString& path, Targets& targets, const ResponseLineCheck& checkLine);

namespace detail {
// ReadTargets with the file read `pieceSize` bytes at a time, so tests can put piece edges anywhere.
bool readTargetsInPieces(const QString& path, Targets& targets, const ResponseLineCheck& checkLine,
                         std::size_t pieceSize);
} // namespace detail

// The display filter: 0 all, 1 all but suspended, 2 down, 3 OK, 4 suspended, 5 warning,
// 6 down and warning; any other value keeps all. Order is kept.
void FilterTargets(Targets& targets, qint32 show);

// 0 by label, 1 by status; any other value leaves the order. The label order's quicksort is not
// stable, and where equal labels end up is part of the behaviour. The status order is stable and
// total (CompareByStatus): equal statuses keep their places from poll to poll.
void SortTargets(Targets& targets, qint32 sort);

// Byte-wise, a-z folded to A-Z and nothing else; a label that starts the other comes first.
int CompareByLabel(const TTarget* a, const TTarget* b);
// By status code, then by label as CompareByLabel, then by ID.
int CompareByStatus(const TTarget* a, const TTarget* b);

} // namespace quenwick
