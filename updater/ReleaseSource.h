#pragma once

#include <QString>
#include <QUrl>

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

// A request number for the archive address, 0..9999.
int requestNumber();

// The base64 key line release signatures must verify against: settings.ini's UpdateKey= in
// [Service] when it is set, else the one built in. Empty when neither is configured.
QString trustedKeyLine();

// The downloaded archive in the program folder; it never outlives a run.
inline constexpr char archiveFileName[] = "update.7z";

// The largest signature file accepted.
inline constexpr qint64 signatureSizeCap = 64 * 1024;

} // namespace quenwick::update
