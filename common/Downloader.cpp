#include "Downloader.h"

namespace quenwick {

void downloadToFile(const QUrl& url, const QString&, const DownloadProgress&, const DownloadLimits&) {
    throw DownloadError(QStringLiteral("Download of %1 is not available yet").arg(redactedUrl(url)));
}

QString redactedUrl(const QUrl& url) {
    return url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
}

bool isOffline() {
    return false;
}

} // namespace quenwick
