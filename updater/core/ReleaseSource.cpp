/*
 * Builds a release's addresses, checks version texts and decides which key line counts for
 * signatures. releaseFiles does not check the version itself; it only encodes it, so
 * isValidVersion is a separate step for the caller.
 */
#include "updater/core/ReleaseSource.h"

#include "common/FileSystem.h"
#include "common/ProgramFolder.h"
#include "common/ServiceAddresses.h"
#include "updater/core/ReleasePlatform.h"

#include <QRandomGenerator>
#include <algorithm>

namespace quenwick::update {

ReleaseFiles releaseFiles(const QString& statusBase, const QString& version, int rand) {
    const QString fileName = QStringLiteral("tolvane_") + version + QStringLiteral(".7z");
    // toPercentEncoding leaves exactly the unreserved characters (letters, digits, .-_~) alone.
    const QByteArray path =
        '/' + releaseFolder().toUtf8() + "/tolvane_" + QUrl::toPercentEncoding(version) + ".7z";
    const QByteArray base = statusBase.toUtf8();
    return {fileName, QUrl::fromEncoded(base + path + "?rand=" + QByteArray::number(rand), QUrl::StrictMode),
            QUrl::fromEncoded(base + path + ".minisig", QUrl::StrictMode)};
}

int requestNumber() {
    return static_cast<int>(QRandomGenerator::global()->bounded(10000));
}

bool isValidVersion(const QString& version) {
    // Spelled out as ASCII ranges because QChar's own letter test accepts letters and digits of
    // other scripts.
    const auto letterOrDigit = [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
    };
    // The first character is held to the narrower set: "1.1-rc~2" passes, "-1.1" and ".." do not.
    if (version.isEmpty() || version.size() > 64 || !letterOrDigit(version.front()))
        return false;
    return std::all_of(version.cbegin(), version.cend(), [&](QChar c) {
        return letterOrDigit(c) || c == u'.' || c == u'_' || c == u'+' || c == u'~' || c == u'-';
    });
}

QString trustedKeyLine(const QString& builtInKey) {
    if (!builtInKey.isEmpty())
        return builtInKey;
    // A settings file copied from elsewhere, or one others can change, carries no trust anchor.
    const QString settings = settingsFile();
    // A settings file that fails either test gives the same empty result as one without a key.
    if (!platform::isUsersOwnFile(settings) || platform::othersMayWrite(settings))
        return {};
    return serviceAddresses().updateKey.trimmed();
}

} // namespace quenwick::update
