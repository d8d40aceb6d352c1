#pragma once

#include <QByteArrayView>
#include <QString>

namespace quenwick::platform {

// Replaces the whole content of the file at `path` in one step: a reader sees the old content or
// the new one, never a mix, and after a crash the file holds one of them. The file is left
// owner-only (read and write); an existing file keeps its owner and group where the system
// allows it. Where the folder cannot take a new file but the file itself can be written, it is
// written in place. A symbolic link is written through to the file it names. False on failure,
// with the old file as it was.
bool replaceFileContent(const QString& path, QByteArrayView content);

} // namespace quenwick::platform
