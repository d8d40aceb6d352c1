#pragma once

namespace quenwick::update {

// Fixed names inside the program folder that the install uses for itself.
inline constexpr char stagingFolderName[] = ".update-staging";
inline constexpr char backupFolderName[] = ".update-backup";
// The delete list that an archive brings along; it is read, never installed.
inline constexpr char deleteListName[] = "updscript.dat";

} // namespace quenwick::update
