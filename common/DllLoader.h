#pragma once

#include <QString>

namespace quenwick {

// Loads a library by file name and looks up one exported function. The library stays loaded.
// True only when the address was found.
bool LoadDllFunction(const QString& library, const char* function, void** address);

} // namespace quenwick
