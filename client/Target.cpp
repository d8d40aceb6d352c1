/*
 * Builds a list of targets whose texts share one buffer. Between beginBuild and endBuild the add
 * calls append bytes and note offsets, since growth may move the buffer; endBuild then makes the
 * views and pointers, which hold until the next clear or build.
 */
#include "Target.h"

namespace quenwick {

namespace {
constexpr std::string_view Separator = " - ";

QString toText(std::string_view bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}
} // namespace

QString TTarget::labelText() const {
    return toText(Label);
}

// The index is not checked and must be within Lines.
QString TTarget::lineText(qsizetype i) const {
    return toText(Lines[static_cast<std::size_t>(i)]);
}

void Targets::clear() {
    order_.clear();
    storage_.clear();
    lines_.clear();
    lineSpans_.clear();
    pending_.clear();
    text_.clear();
}

void Targets::beginBuild() {
    clear();
}

void Targets::addTarget(qint32 id, std::string_view label) {
    pending_.push_back({{text_.size(), label.size()}, lineSpans_.size()});
    text_.append(label);
    storage_.emplace_back();
    storage_.back().Id = id;
}

// The line belongs to the target added last, so addTarget must come first.
void Targets::addLocationLine(std::string_view place, std::string_view state, std::string_view detail) {
    const std::size_t offset = text_.size();
    text_.append(place);
    text_.append(Separator);
    text_.append(state);
    text_.append(Separator);
    text_.append(detail);
    lineSpans_.push_back({offset, text_.size() - offset});
}

void Targets::endBuild() {
    // Text is only final now; views into it are made once, after the last append.
    const char* base = text_.data();
    lines_.resize(lineSpans_.size());
    for (std::size_t i = 0; i < lineSpans_.size(); ++i)
        lines_[i] = std::string_view(base + lineSpans_[i].offset, lineSpans_[i].size);
    order_.resize(storage_.size());
    for (std::size_t t = 0; t < storage_.size(); ++t) {
        TTarget& target = storage_[t];
        const Pending& p = pending_[t];
        const std::size_t endLine = t + 1 < pending_.size() ? pending_[t + 1].firstLine : lines_.size();
        target.Label = std::string_view(base + p.label.offset, p.label.size);
        target.Lines = std::span<const std::string_view>(lines_.data() + p.firstLine, endLine - p.firstLine);
        order_[t] = &target;
    }
    lineSpans_.clear();
    pending_.clear();
}

// Counts reserved capacity, not just the part in use.
std::size_t Targets::memoryBytes() const {
    return sizeof(*this) + text_.capacity() + lineSpans_.capacity() * sizeof(Span) +
           pending_.capacity() * sizeof(Pending) + lines_.capacity() * sizeof(std::string_view) +
           storage_.capacity() * sizeof(TTarget) + order_.capacity() * sizeof(TTarget*);
}

} // namespace quenwick
