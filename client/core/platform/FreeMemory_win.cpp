#include "client/core/FreeMemory.h"

namespace quenwick::platform {

// The Windows heap gives large blocks back by itself.
void releaseFreeMemory() {}

} // namespace quenwick::platform
