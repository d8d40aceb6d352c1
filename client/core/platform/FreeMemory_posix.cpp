#include "client/core/FreeMemory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quenwick::platform {

void releaseFreeMemory() {
#if defined(__GLIBC__)
    // glibc keeps freed heap at the top and raises its mmap threshold after large frees, so a
    // large answer's memory would otherwise stay with the process.
    malloc_trim(0);
#endif
}

} // namespace quenwick::platform
