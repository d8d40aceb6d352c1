#pragma once

#include <QStringList>
#include <QStringView>
#include <compare>
#include <optional>

namespace quenwick {

// A version as the version file names it: only the major and the minor number count.
struct VersionNumber {
    int major = 0;
    int minor = 0;
    friend auto operator<=>(const VersionNumber&, const VersionNumber&) = default;
};

// Clears the list, then fills it with the parts of the text: parts are separated by the
// delimiter; blanks and control characters also separate parts and are dropped; text in double
// quotes is one part ("" inside quotes is one quote); a delimiter at the very end adds an empty part.
void SplitString(QChar delimiter, QStringView text, QStringList& list);

// The first line of a text; a line ends at CR LF, LF or CR.
QStringView firstLine(QStringView text);

// The major and minor number of the text's first line, split at "."; nullopt when there are fewer
// than two parts or either of them is not a decimal integer. Further parts are ignored.
std::optional<VersionNumber> parseVersion(QStringView text);

// < 0, 0 or > 0 as a is older than, the same as or newer than b; nullopt when either does not parse.
std::optional<int> compareVersions(QStringView a, QStringView b);

// True only when `offered` parses and is newer than `running`.
bool isNewerVersion(QStringView offered, VersionNumber running);

} // namespace quenwick
