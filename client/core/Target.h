#pragma once

#include "client/core/LargeBlocks.h"

#include <QString>
#include <QtGlobal>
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
    void beginBuild();
    void addTarget(qint32 id, std::string_view label);
    // Appends a location line to the last target: place " - " state " - " [detail].
    void addLocationLine(std::string_view place, std::string_view state, std::string_view detail);
    void endBuild();

    // Bytes held by the list and its targets (capacities), for memory measurements.
    std::size_t memoryBytes() const;

private:
    struct Span {
        std::size_t offset;
        std::size_t size;
    };
    struct Pending {
        Span label;
        std::size_t firstLine;
    };

    void appendText(std::string_view part);
    // Moves the text into storage of `capacity` bytes, the lines' views with it.
    void moveText(std::size_t capacity);

    // Labels and location lines, back to back. Sized by hand: its bytes are written once, never
    // cleared first, and its storage is kept from one reading to the next.
    template <class T> using Big = std::vector<T, platform::LargeBlockAllocator<T>>;
    Big<char> text_;
    std::size_t textUsed_ = 0;
    std::vector<Pending> pending_; // while building
    Big<std::string_view> lines_;
    std::vector<TTarget> storage_;
    std::vector<TTarget*> order_;
};

} // namespace quenwick
