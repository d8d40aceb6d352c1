#pragma once

#include <QString>

namespace quenwick {

// The folder every file of the program lives in, always with a trailing '/'.
// main() sets it from the executable's folder; tests point it at a temporary folder.
QString programFolder();
void setProgramFolder(const QString& folder);
void setProgramFolderFromExecutable();

// programFolder() + name, for the program's fixed file names.
QString programFile(const QString& name);

} // namespace quenwick
