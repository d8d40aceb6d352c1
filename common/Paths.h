#pragma once

#include <QString>

namespace quenwick {

// Joins a folder and a path the way the settings expect: an absolute path comes back unchanged,
// a relative one is appended to the folder; "." and ".." steps are resolved; '\' and '/' are
// both separators, so "res\sounds\Default\error.mp3" works everywhere. An empty path gives the
// folder itself. The result uses '/'.
QString combinePath(const QString& folder, const QString& path);

// A file's path relative to a base folder: below it, no leading separator; beside it, ".." steps
// first. Folder names compare without regard to case. Where no relative form exists (another
// drive), the file's full path comes back unchanged.
QString extractRelativePath(const QString& baseFolder, const QString& file);

// combinePath(programFolder(), path): sound files, delete-list lines.
QString ResolveSoundPath(const QString& path);

// A stored path as the user sees and the settings file keeps it: the platform's own separator
// throughout ('/' on Linux, the backslash on Windows), whichever of the two the text held.
QString displayedPath(const QString& path);

// True only for an existing file, not a folder.
bool fileExists(const QString& path);

} // namespace quenwick
