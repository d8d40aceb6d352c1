/*
 * Builds the archive and signature addresses for a version, numbers the requests, and picks the
 * key line for signatures, where a configured key takes precedence over the built-in one.
 */
#include "ReleaseSource.h"

#include "ReleasePlatform.h"
#include "ServiceAddresses.h"
#include "UpdateKey.h"

#include <QRandomGenerator>

namespace quenwick::update {

ReleaseFiles releaseFiles(const QString& statusBase, const QString& version, int rand) {
    const QString fileName = QStringLiteral("tolvane_") + version + QStringLiteral(".7z");
    // toPercentEncoding leaves exactly the unreserved characters (letters, digits, .-_~) alone.
    const QByteArray path =
        '/' + releaseFolder().toUtf8() + "/tolvane_" + QUrl::toPercentEncoding(version) + ".7z";
    // The base is joined as it stands, and StrictMode turns a malformed result into an invalid
    // QUrl instead of repairing it.
    const QByteArray base = statusBase.toUtf8();
    return {fileName, QUrl::fromEncoded(base + path + "?rand=" + QByteArray::number(rand), QUrl::StrictMode),
            QUrl::fromEncoded(base + path + ".minisig", QUrl::StrictMode)};
}

int requestNumber() {
    return static_cast<int>(QRandomGenerator::global()->bounded(10000));
}

QString trustedKeyLine() {
    const QString configured = serviceAddresses().updateKey.trimmed();
    return configured.isEmpty() ? QString::fromLatin1(builtInUpdateKey) : configured;
}

} // namespace quenwick::update
