#pragma once

#include "common/UpdateJournal.h"

namespace quenwick::update {

// Fixed names inside the program folder that the install uses for itself (shared with the
// client's recovery at start).
inline constexpr const char* stagingFolderName = updateNames::stagingFolder;
inline constexpr const char* backupFolderName = updateNames::backupFolder;
// The delete list that an archive brings along; it is read, never installed.
inline constexpr char deleteListName[] = "updscript.dat";

} // namespace quenwick::update
