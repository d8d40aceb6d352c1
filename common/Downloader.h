#pragma once

#include "Error.h"

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <functional>

namespace quenwick {

// A failed transfer. The message never holds the URL's query, which carries the account's key.
class DownloadError : public Error {
public:
    using Error::Error;
};

struct DownloadLimits {
    // The largest answer each kind of download accepts; a larger one fails and leaves nothing.
    static constexpr qint64 statusCap = qint64(64) * 1024 * 1024;
    static constexpr qint64 versionCap = qint64(64) * 1024;
    static constexpr qint64 archiveCap = qint64(512) * 1024 * 1024;

    int stallTimeoutMs = 20000;  // no byte for this long ends the transfer; 0 or less: no limit
    int deadlineMs = 60000;      // the whole transfer, however steady; 0 or less: no limit
    qint64 maxBytes = statusCap; // a body larger than this fails, announced or as it arrives
    // Trusted in addition to the system's authorities, e.g. a local test service's own certificate.
    QList<QSslCertificate> extraCaCertificates;
};

// Bytes so far, bytes expected (0 while unknown). Returning true cancels the transfer.
// A call is never made while the previous one is still running (a nested download inside it included).
using DownloadProgress = std::function<bool(qint64 received, qint64 total)>;

// GETs url into file. Blocks the caller while the event loop keeps running (timers, clicks and a
// nested call may run inside). The body goes to a temporary file beside `file`, which replaces
// `file` only after a complete 2xx answer; on any failure `file` is untouched and nothing is left.
// Throws DownloadError; an exception thrown by `progress` cancels the transfer and reaches the caller.
void downloadToFile(const QUrl& url, const QString& file, const DownloadProgress& progress = {},
                    const DownloadLimits& limits = {});

// The URL as it may appear in a message or a log: scheme, host, port and path, no query.
QString redactedUrl(const QUrl& url);

// True only when the platform's network information says the machine is disconnected;
// no backend, or an unknown state, counts as online.
bool isOffline();

} // namespace quenwick
