#include "common/DllLoader.h"

#include <dlfcn.h>

namespace quenwick {

bool LoadDllFunction(const QString& library, const char* function, void** address) {
    if (address)
        *address = nullptr;
    void* handle = dlopen(library.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return false;
    // Never closed: callers keep the function pointer for the life of the process.
    void* found = dlsym(handle, function);
    if (address)
        *address = found;
    return found != nullptr;
}

} // namespace quenwick
