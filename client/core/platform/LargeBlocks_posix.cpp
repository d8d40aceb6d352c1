#include "client/core/LargeBlocks.h"

#include <cstdint>
#include <sys/mman.h>

namespace quenwick::platform {

namespace {
constexpr std::size_t largePage = std::size_t(2) << 20;

std::size_t rounded(std::size_t bytes) {
    return (bytes + largePage - 1) & ~(largePage - 1);
}
} // namespace

void* allocateLargeBlock(std::size_t bytes) {
    // Large pages need an aligned start: map one page more and cut the ends off.
    const std::size_t size = rounded(bytes);
    if (size < bytes || size + largePage < size)
        throw std::bad_alloc();
    void* mapped =
        mmap(nullptr, size + largePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + largePage - 1) & ~std::uintptr_t(largePage - 1);
    if (aligned > start)
        munmap(mapped, aligned - start);
    const std::uintptr_t tail = aligned + size;
    const std::uintptr_t mappedEnd = start + size + largePage;
    if (mappedEnd > tail)
        munmap(reinterpret_cast<void*>(tail), mappedEnd - tail);
#ifdef MADV_HUGEPAGE
    // Only a hint: where the system has no large pages the block works the same.
    madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(aligned);
}

void releaseLargeBlock(void* block, std::size_t bytes) noexcept {
    if (block)
        munmap(block, rounded(bytes));
}

} // namespace quenwick::platform
