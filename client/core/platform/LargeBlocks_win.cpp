#include "client/core/LargeBlocks.h"

#include <windows.h>

namespace quenwick::platform {

// Large pages need a privilege users do not have; committed pages still go back at once.
void* allocateLargeBlock(std::size_t bytes) {
    void* block = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!block)
        throw std::bad_alloc();
    return block;
}

void releaseLargeBlock(void* block, std::size_t) noexcept {
    if (block)
        VirtualFree(block, 0, MEM_RELEASE);
}

} // namespace quenwick::platform
