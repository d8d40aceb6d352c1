#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace quenwick::platform {

// Blocks of at least this many bytes come straight from the system.
inline constexpr std::size_t largeBlockBytes = std::size_t(2) << 20;

// A block of `bytes` (at least largeBlockBytes) straight from the system, in large pages where it
// offers them: a large answer's list fills megabytes of fresh memory, and small pages make every
// first touch a fault. Throws std::bad_alloc.
void* allocateLargeBlock(std::size_t bytes);
// Gives the block back to the system at once, so no heap trim is needed for it.
void releaseLargeBlock(void* block, std::size_t bytes) noexcept;

// A std allocator that takes large blocks from the system and small ones from the heap.
template <class T> struct LargeBlockAllocator {
    using value_type = T;
    LargeBlockAllocator() = default;
    template <class U> LargeBlockAllocator(const LargeBlockAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T))
            throw std::bad_array_new_length();
        const std::size_t bytes = n * sizeof(T);
        if (bytes >= largeBlockBytes)
            return static_cast<T*>(allocateLargeBlock(bytes));
        return static_cast<T*>(::operator new(bytes, std::align_val_t(alignof(T))));
    }
    void deallocate(T* p, std::size_t n) noexcept {
        const std::size_t bytes = n * sizeof(T);
        if (bytes >= largeBlockBytes)
            releaseLargeBlock(p, bytes);
        else
            ::operator delete(p, std::align_val_t(alignof(T)));
    }
    // resize() leaves plain bytes as they are: the list writes each of them before reading it, and
    // clearing fresh pages first would touch them twice.
    template <class U> void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args> void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U> bool operator==(const LargeBlockAllocator<U>&) const noexcept { return true; }
};

} // namespace quenwick::platform
