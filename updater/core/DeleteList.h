#pragma once

#include <QString>
#include <QStringList>

namespace quenwick::update {

// Splits a text into lines; a line ends at CR LF, LF or CR. A last line without an end counts.
QStringList splitLines(const QByteArray& text);

// Deletes the files that delete-list lines name. Each line is combined with the program folder as
// the settings' paths are (an absolute line is used unchanged). A line is skipped when its file
// lies outside the program folder once ".." steps and symbolic links are resolved, names a folder,
// names no existing file (an empty line included), or lies in the install's staging or backup
// folder. Returns the files deleted.
QStringList applyDeleteList(const QString& programFolder, const QStringList& lines);

// The files applyDeleteList would delete now (absolute, each once), without deleting them.
QStringList deleteTargets(const QString& programFolder, const QStringList& lines);

} // namespace quenwick::update
