#pragma once

#include "common/Error.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>

namespace quenwick {

// The body files that killed downloads of `target` left beside it: regular, the user's own and
// owner-only, named as a transfer names them. Only while nothing else may download it.
void removeTransferLeftovers(const QString& target);

struct DownloadLimits {
    // The largest answer each kind of download accepts; a larger one fails and leaves nothing.
    static constexpr qint64 statusCap = qint64(64) * 1024 * 1024;
    static constexpr qint64 versionCap = qint64(64) * 1024;
    static constexpr qint64 archiveCap = qint64(512) * 1024 * 1024;

    int stallTimeoutMs = 20000;  // no byte for this long ends the transfer; 0 or less: no limit
    int deadlineMs = 60000;      // the whole transfer, however steady; 0 or less: no limit
    qint64 maxBytes = statusCap; // a body larger than this fails, announced or as it arrives
    // Certificates (PEM text) trusted in addition to the system's authorities, e.g. a local test
    // service's own. Text rather than Qt's certificate type: the helper reads PEM, and the programs
    // need no TLS library of their own.
    QByteArray extraCaCertificatesPem;
};

struct TransferResult {
    enum Outcome { Done, Failed, Cancelled };
    Outcome outcome = Failed;
    // "Download of <address> failed: <reason>" unless Done; never holds the address's query.
    QString error;
    QString reason; // the reason alone, as error ends
};

// One GET of url into file, run by this thread's event loop. The body goes to a temporary file
// beside `file`, which replaces `file` only after a complete 2xx answer; on any failure `file` is
// untouched and nothing is left.
class Transfer : public QObject {
    Q_OBJECT
public:
    Transfer(const QUrl& url, const QString& file, const DownloadLimits& limits = {},
             QObject* parent = nullptr);
    // A running transfer is cancelled and leaves nothing behind; no signal follows.
    // Never delete it from inside its own progress(); deleteLater() is fine.
    ~Transfer() override;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Returns at once; finished() follows exactly once, never inside start(). Only the first call counts.
    void start();
    // A running transfer ends and finished(Cancelled) follows; after the end it does nothing.
    void cancel();
    // From start() until finished() has been emitted.
    bool running() const;

signals:
    // Bytes so far and bytes expected (0 while unknown).
    void progress(qint64 received, qint64 total);
    void finished(const quenwick::TransferResult& result);

private:
    struct Private;
    std::unique_ptr<Private> d_;
};

// The URL as it may appear in a message or a log: scheme, host, port and path, no query.
QString redactedUrl(const QUrl& url);

// True only when the platform's network information says the machine is disconnected;
// no backend, or an unknown state, counts as online.
bool isOffline();

} // namespace quenwick

Q_DECLARE_METATYPE(quenwick::TransferResult)
