#pragma once

#include "client/core/LargeBlocks.h"

#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quenwick {

// Target status codes.
enum TargetStatus : qint32 { StatusOk = 0, StatusDown = 1, StatusWarning = 2, StatusSuspended = 3 };

// One monitored target. Label and Lines are raw bytes of the response (no character set is
// declared for it); they view text owned by the Targets list the target belongs to.
class TTarget {
public:
    TTarget() = default;
    ~TTarget() = default;

    qint32 Id = 0;
    std::string_view Label;
    std::span<const std::string_view> Lines; // one location line per row, in response order
    qint32 Status = StatusOk;

    // The label and a line as text: UTF-8, invalid bytes replaced.
    QString labelText() const;
    QString lineText(qsizetype i) const;
};

// The ordered list of targets of the latest reading. It owns the targets and their text.
// A target keeps its address from the reading that made it until the next reading or clear():
// removing targets from the list or reordering it never moves the others.
class Targets {
public:
    using const_iterator = std::vector<TTarget*>::const_iterator;

    Targets() = default;
    Targets(const Targets&) = delete;
    Targets& operator=(const Targets&) = delete;

    qsizetype size() const { return static_cast<qsizetype>(order_.size()); }
    bool empty() const { return order_.empty(); }
    TTarget* operator[](qsizetype i) const { return order_[static_cast<std::size_t>(i)]; }
    const_iterator begin() const { return order_.begin(); }
    const_iterator end() const { return order_.end(); }

    // The list order itself, for filtering and sorting (the pointers, not the targets, move).
    std::vector<TTarget*>& order() { return order_; }

    // Destroys every target. Storage is kept for the next reading.
    void clear();

    // Building. Between beginBuild() and endBuild() the targets are not visible in the list.
    // `answerBytes`, the size of the answer being read, bounds the text the reading adds: it is
    // reserved at once, so the text never moves while the list is built.
    void beginBuild(std::size_t answerBytes = 0);
    void addTarget(qint32 id, std::string_view label);
    // Appends a location line to the last target: place " - " state " - " [detail].
    void addLocationLine(std::string_view place, std::string_view state, std::string_view detail);
    void endBuild();

    // Where `target`, one of this list's, stands in the order of the answer: 0 to answerSize() - 1.
    std::size_t answerIndex(const TTarget* target) const {
        return static_cast<std::size_t>(target - storage_.data());
    }
    std::size_t answerSize() const { return storage_.size(); }

    // Bytes held by the list and its targets (capacities), for memory measurements.
    std::size_t memoryBytes() const;

private:
    // Moves the text into storage of `capacity` bytes, the labels' and lines' views with it.
    void moveText(std::size_t capacity);
    // Moves the lines into storage for `capacity` of them, the targets' spans with them.
    void moveLines(std::size_t capacity);
    // Room for `bytes` more text.
    char* textRoom(std::size_t bytes) {
        if (text_.size() - textUsed_ < bytes)
            moveText(std::max(text_.size() * 2, textUsed_ + bytes));
        return text_.data() + textUsed_;
    }

    // Labels and location lines, back to back. Sized by hand: its bytes are written once, never
    // cleared first, and its storage is kept from one reading to the next. While the list is
    // built, each target's label and lines view it and the lines already: no table of places is
    // needed to make them at the end.
    template <class T> using Big = std::vector<T, platform::LargeBlockAllocator<T>>;
    Big<char> text_;
    std::size_t textUsed_ = 0;
    Big<std::string_view> lines_;
    std::vector<TTarget> storage_;
    std::vector<TTarget*> order_;
};

} // namespace quenwick
