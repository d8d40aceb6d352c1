#pragma once

namespace quenwick::platform {

// Hands memory the allocator holds free back to the system, where the allocator can.
void releaseFreeMemory();

} // namespace quenwick::platform
