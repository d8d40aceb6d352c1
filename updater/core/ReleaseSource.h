#pragma once

#include "common/UpdateJournal.h"

#include <QString>
#include <QUrl>
#include <string_view>

namespace quenwick::update {

// Where a version's release lives on the service.
struct ReleaseFiles {
    QString fileName; // "tolvane_1.1.7z", what the signature's trusted comment must name
    QUrl archive;     // {statusBase}/{platform}/tolvane_{version}.7z?rand=N
    QUrl signature;   // the archive's address + ".minisig", without the query
};

// The version goes into the path percent-encoded (letters, digits and .-_~ unchanged), so no
// version text can change which path or query is asked for. rand only makes the request unique.
ReleaseFiles releaseFiles(const QString& statusBase, const QString& version, int rand);

// True when the text may name a version: [0-9A-Za-z][0-9A-Za-z._+~-]{0,63}, so it can never be
// read as an option, a path step or more than one word.
bool isValidVersion(const QString& version);

// A request number for the archive address, 0..9999.
int requestNumber();

// The base64 key line release signatures must verify against. A key built into the program always
// wins; without one, UpdateKey= in [Service] of settings.ini counts, and only when that file is
// the user's own regular file that group and others cannot write. Empty when none is configured.
QString trustedKeyLine(const QString& builtInKey);

// The downloaded archive in the program folder; it never outlives a run.
inline constexpr const char* archiveFileName = updateNames::archiveFile;
// Its signature, beside it: named after the archive, so that the sweep at every start removes
// what a killed run left of either, under the folder's lock.
inline constexpr char signatureFileName[] = "update.7z.minisig";
static_assert(std::string_view(signatureFileName).starts_with(std::string_view(updateNames::archiveFile)) &&
              signatureFileName[std::string_view(updateNames::archiveFile).size()] == '.');

// The largest signature file accepted.
inline constexpr qint64 signatureSizeCap = 64 * 1024;

} // namespace quenwick::update
