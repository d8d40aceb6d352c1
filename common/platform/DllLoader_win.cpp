/*
 * Loads a library by name and looks up one function in it; the library is not released, so the
 * address stays usable, and a failure leaves a null address.
 */
#include "common/DllLoader.h"

#include <windows.h>

namespace quenwick {

bool LoadDllFunction(const QString& library, const char* function, void** address) {
    if (address)
        *address = nullptr;
    const std::wstring name = library.toStdWString();
    if (!LoadLibraryW(name.c_str()))
        return false;
    HMODULE module = GetModuleHandleW(name.c_str());
    if (!module)
        return false;
    FARPROC found = GetProcAddress(module, function);
    if (address)
        *address = reinterpret_cast<void*>(found);
    return found != nullptr;
}

} // namespace quenwick
