#include "client/core/Target.h"

#include <algorithm>
#include <cstring>

namespace quenwick {

namespace {
constexpr std::string_view Separator = " - ";

// Storage is kept from one reading to the next (fresh memory is slow to touch), but not the
// storage of a far larger answer than this one: that goes back once it is no longer needed.
constexpr std::size_t keptSlackBytes = std::size_t(1) << 20;

template <class V> void releaseSlack(V& v) {
    if ((v.capacity() - v.size()) * sizeof(typename V::value_type) > keptSlackBytes &&
        v.capacity() > 2 * v.size())
        v.shrink_to_fit();
}

// Copies a part of a line and returns the end. The parts are mostly a few bytes: fixed-size
// copies, which become plain moves, instead of a call for each.
inline char* put(char* out, std::string_view part) {
    const char* in = part.data();
    const std::size_t n = part.size();
    if (n > 16) {
        std::memcpy(out, in, n);
    } else if (n >= 8) {
        char head[8], tail[8];
        std::memcpy(head, in, 8);
        std::memcpy(tail, in + n - 8, 8);
        std::memcpy(out, head, 8);
        std::memcpy(out + n - 8, tail, 8);
    } else if (n >= 4) {
        char head[4], tail[4];
        std::memcpy(head, in, 4);
        std::memcpy(tail, in + n - 4, 4);
        std::memcpy(out, head, 4);
        std::memcpy(out + n - 4, tail, 4);
    } else {
        for (std::size_t i = 0; i < n; ++i)
            out[i] = in[i];
    }
    return out + n;
}

inline char* putSeparator(char* out) {
    static_assert(Separator.size() == 3);
    out[0] = Separator[0];
    out[1] = Separator[1];
    out[2] = Separator[2];
    return out + 3;
}

QString toText(std::string_view bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}
} // namespace

QString TTarget::labelText() const {
    return toText(Label);
}

QString TTarget::lineText(qsizetype i) const {
    return toText(Lines[static_cast<std::size_t>(i)]);
}

void Targets::clear() {
    order_.clear();
    storage_.clear();
    lines_.clear();
    textUsed_ = 0;
}

void Targets::beginBuild(std::size_t answerBytes) {
    clear();
    if (answerBytes == 0)
        return;
    // Fresh storage rather than a resize: nothing is kept, so nothing is copied. Some room above
    // the answer's size, so that the next answer, a few bytes longer, fits too. A far larger
    // answer's storage goes back here, before any of this one is read.
    if (text_.size() < answerBytes ||
        (text_.size() > 2 * answerBytes && text_.size() - answerBytes > keptSlackBytes)) {
        Big<char> fresh;
        fresh.resize(answerBytes + answerBytes / 8);
        text_.swap(fresh);
    }
    // Rows are rarely shorter than this; more lines grow the table by doubling, and it keeps
    // what it grew to unless an answer needs far less.
    constexpr std::size_t typicalRowBytes = 64;
    const std::size_t lines = answerBytes / typicalRowBytes;
    if (lines_.capacity() < lines ||
        (lines_.capacity() > 4 * lines &&
         (lines_.capacity() - lines) * sizeof(std::string_view) > keptSlackBytes))
        moveLines(lines);
}

void Targets::moveText(std::size_t capacity) {
    Big<char> moved;
    moved.resize(capacity);
    if (textUsed_ > 0)
        std::memcpy(moved.data(), text_.data(), textUsed_);
    // The views made so far see the old text, which is still there to measure them against.
    const char* old = text_.data();
    const auto rebased = [&](std::string_view v) {
        return std::string_view(moved.data() + (v.data() - old), v.size());
    };
    for (std::string_view& line : lines_)
        line = rebased(line);
    for (TTarget& target : storage_)
        target.Label = rebased(target.Label);
    text_.swap(moved);
}

void Targets::moveLines(std::size_t capacity) {
    Big<std::string_view> moved;
    moved.reserve(capacity);
    moved.assign(lines_.begin(), lines_.end());
    const std::string_view* old = lines_.data();
    for (TTarget& target : storage_)
        target.Lines = std::span<const std::string_view>(moved.data() + (target.Lines.data() - old),
                                                         target.Lines.size());
    lines_.swap(moved);
}

void Targets::addTarget(qint32 id, std::string_view label) {
    if (lines_.size() == lines_.capacity())
        moveLines(std::max<std::size_t>(lines_.capacity() * 2, 64));
    char* out = textRoom(label.size());
    if (!label.empty())
        std::memcpy(out, label.data(), label.size());
    TTarget& target = storage_.emplace_back();
    target.Id = id;
    target.Label = std::string_view(out, label.size());
    target.Lines = std::span<const std::string_view>(lines_.data() + lines_.size(), 0);
    textUsed_ += label.size();
}

void Targets::addLocationLine(std::string_view place, std::string_view state, std::string_view detail) {
    const std::size_t size = place.size() + state.size() + detail.size() + 2 * Separator.size();
    char* const start = textRoom(size);
    put(putSeparator(put(putSeparator(put(start, place)), state)), detail);
    textUsed_ += size;
    if (lines_.size() == lines_.capacity())
        moveLines(std::max<std::size_t>(lines_.capacity() * 2, 64));
    lines_.emplace_back(start, size);
    // The last target's lines end here; a line before any target belongs to none.
    if (!storage_.empty()) {
        TTarget& last = storage_.back();
        last.Lines = std::span<const std::string_view>(last.Lines.data(), last.Lines.size() + 1);
    }
}

void Targets::endBuild() {
    // The text and the lines were sized for this answer when it began (beginBuild).
    releaseSlack(storage_);
    order_.resize(storage_.size());
    for (std::size_t t = 0; t < storage_.size(); ++t)
        order_[t] = &storage_[t];
    releaseSlack(order_);
}

std::size_t Targets::memoryBytes() const {
    return sizeof(*this) + text_.capacity() + lines_.capacity() * sizeof(std::string_view) +
           storage_.capacity() * sizeof(TTarget) + order_.capacity() * sizeof(TTarget*);
}

} // namespace quenwick
