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
    pending_.clear();
    textUsed_ = 0;
}

void Targets::beginBuild() {
    clear();
}

void Targets::moveText(std::size_t capacity) {
    Big<char> moved;
    moved.resize(capacity);
    if (textUsed_ > 0)
        std::memcpy(moved.data(), text_.data(), textUsed_);
    // The lines read so far view the old text, which is still there to measure them against.
    const char* old = text_.data();
    for (std::string_view& line : lines_)
        line = std::string_view(moved.data() + (line.data() - old), line.size());
    text_.swap(moved);
}

void Targets::appendText(std::string_view part) {
    if (text_.size() - textUsed_ < part.size())
        moveText(std::max(text_.size() * 2, textUsed_ + part.size()));
    if (!part.empty())
        std::memcpy(text_.data() + textUsed_, part.data(), part.size());
    textUsed_ += part.size();
}

void Targets::addTarget(qint32 id, std::string_view label) {
    pending_.push_back({{textUsed_, label.size()}, lines_.size()});
    appendText(label);
    storage_.emplace_back();
    storage_.back().Id = id;
}

void Targets::addLocationLine(std::string_view place, std::string_view state, std::string_view detail) {
    const std::size_t offset = textUsed_;
    const std::size_t size = place.size() + state.size() + detail.size() + 2 * Separator.size();
    if (text_.size() - textUsed_ < size)
        moveText(std::max(text_.size() * 2, textUsed_ + size));
    char* out = text_.data() + textUsed_;
    for (const std::string_view part : {place, Separator, state, Separator, detail}) {
        if (!part.empty())
            std::memcpy(out, part.data(), part.size());
        out += part.size();
    }
    textUsed_ += size;
    lines_.emplace_back(text_.data() + offset, size);
}

void Targets::endBuild() {
    if (text_.size() - textUsed_ > keptSlackBytes && text_.size() > 2 * textUsed_)
        moveText(textUsed_);
    releaseSlack(storage_);
    const char* base = text_.data();
    releaseSlack(lines_); // before the targets' views into it are made
    order_.resize(storage_.size());
    for (std::size_t t = 0; t < storage_.size(); ++t) {
        TTarget& target = storage_[t];
        const Pending& p = pending_[t];
        const std::size_t endLine = t + 1 < pending_.size() ? pending_[t + 1].firstLine : lines_.size();
        target.Label = std::string_view(base + p.label.offset, p.label.size);
        target.Lines = std::span<const std::string_view>(lines_.data() + p.firstLine, endLine - p.firstLine);
        order_[t] = &target;
    }
    releaseSlack(order_);
    pending_.clear();
    releaseSlack(pending_);
}

std::size_t Targets::memoryBytes() const {
    return sizeof(*this) + text_.capacity() + pending_.capacity() * sizeof(Pending) +
           lines_.capacity() * sizeof(std::string_view) + storage_.capacity() * sizeof(TTarget) +
           order_.capacity() * sizeof(TTarget*);
}

} // namespace quenwick
