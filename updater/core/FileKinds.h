#pragma once

#include <QString>

namespace quenwick::update {

// What a path names, without following a symbolic link at its end.
enum class FileKind { Missing, File, Folder, Link, Other };
FileKind kindOf(const QString& path);

// Removes a file, a link (not what it points to) or a folder with everything in it.
bool removeAnyway(const QString& path);

// Renames within one file system, replacing nothing but an absent target; the error text on failure.
QString renamePath(const QString& from, const QString& to);

// True when `path` is `folder` itself or lies below it (both clean, absolute, '/'-separated).
bool isWithin(const QString& path, const QString& folder);

} // namespace quenwick::update
