#include "Downloader.h"

#include "Version.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkInformation>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QTimer>
#include <algorithm>
#include <exception>

namespace quenwick {

namespace {

constexpr qint64 transferPiece = 256 * 1024;

QString seconds(int ms) {
    return QString::number(ms / 1000.0, 'g', 4);
}

// Qt's own error texts may quote an address, and a server's reason phrase is anybody's text:
// neither may carry the key out.
QString withoutSecrets(QString text, const QUrl& url) {
    static const QRegularExpression queryOfAnyUrl(
        QStringLiteral(R"(([A-Za-z][A-Za-z0-9+.\-]*://[^\s?#]*)\?[^\s#]*)"));
    text.replace(queryOfAnyUrl, QStringLiteral("\\1"));
    for (const QString& secret : {url.query(QUrl::FullyEncoded), url.query(QUrl::PrettyDecoded),
                                  url.query(QUrl::FullyDecoded), url.password(QUrl::FullyDecoded)}) {
        if (!secret.isEmpty())
            text.remove(secret);
    }
    return text;
}

bool isSuccess(int status) {
    return status >= 200 && status <= 299;
}

} // namespace

void downloadToFile(const QUrl& url, const QString& file, const DownloadProgress& progress,
                    const DownloadLimits& limits) {
    const auto failure = [&url](const QString& reason) {
        return DownloadError(
            QStringLiteral("Download of %1 failed: %2").arg(redactedUrl(url), withoutSecrets(reason, url)));
    };
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        throw failure(QStringLiteral("the address is not an HTTP or HTTPS address"));
    if (file.isEmpty())
        throw failure(QStringLiteral("no target file was given"));
    if (QCoreApplication::instance() == nullptr)
        throw failure(QStringLiteral("no application object is running"));

    // Uncommitted, QSaveFile's temporary file disappears with it, whichever way this function ends.
    QSaveFile out(file);
    const auto cannotWrite = [&] {
        return failure(
            QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(file), out.errorString()));
    };
    if (!out.open(QIODevice::WriteOnly))
        throw cannotWrite();

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QStringLiteral("Quenwick/") + QLatin1String(version::text));
    // Unencoded bodies keep Content-Length comparable with the bytes written, so a cut-off answer shows.
    request.setRawHeader("Accept-Encoding", "identity");
    if (!limits.extraCaCertificates.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(limits.extraCaCertificates);
        request.setSslConfiguration(tls);
    }

    // A manager per call: a nested download gets its own and cannot disturb the outer one.
    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.get(request);
    // Declared after the manager, so every connection below is gone before the reply is deleted.
    QEventLoop loop;
    QTimer stall;
    QTimer deadline;

    QString stopReason;
    bool cancelled = false;
    bool inCallback = false;
    std::exception_ptr callbackError;
    qint64 written = 0;

    const auto stop = [&](const QString& reason) {
        if (stopReason.isEmpty())
            stopReason = reason;
        if (!reply->isFinished())
            reply->abort();
    };
    // The body goes to the file in pieces through one buffer: a large answer never sits whole in
    // memory, and Qt's own read buffer stays bounded too.
    reply->setReadBufferSize(4 * transferPiece);
    QByteArray piece(transferPiece, Qt::Uninitialized);
    const auto drain = [&] {
        for (;;) {
            const qint64 n = reply->read(piece.data(), piece.size());
            if (n <= 0)
                return;
            if (out.write(piece.constData(), n) != n) {
                stopReason = cannotWrite().message();
                reply->abort();
                return;
            }
            written += n;
        }
    };

    stall.setSingleShot(true);
    deadline.setSingleShot(true);
    QObject::connect(&stall, &QTimer::timeout, &loop, [&] {
        stop(QStringLiteral("no data arrived for %1 s").arg(seconds(limits.stallTimeoutMs)));
    });
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        stop(QStringLiteral("it took longer than %1 s").arg(seconds(limits.deadlineMs)));
    });
    const auto restartStallTimer = [&] {
        if (limits.stallTimeoutMs > 0 && !reply->isFinished())
            stall.start(limits.stallTimeoutMs);
    };
    const auto report = [&] {
        // The callback may run a nested download, which pumps this transfer's signals too.
        if (!progress || inCallback || cancelled || callbackError)
            return;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        inCallback = true;
        try {
            cancelled = progress(written, length.isValid() ? length.toLongLong() : 0);
        } catch (...) {
            callbackError = std::current_exception();
        }
        inCallback = false;
        if (cancelled || callbackError) {
            if (!reply->isFinished())
                reply->abort();
            loop.quit();
        }
    };
    // readyRead, unlike Qt's throttled downloadProgress, comes with every piece that arrives.
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        restartStallTimer();
        const qint64 before = written;
        drain();
        if (written != before && stopReason.isEmpty())
            report();
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, [&] {
        stall.stop();
        deadline.stop();
        // Also fine while a progress callback runs a nested loop: this loop ends once that one returns.
        loop.quit();
    });

    restartStallTimer();
    if (limits.deadlineMs > 0)
        deadline.start(limits.deadlineMs);
    if (!reply->isFinished())
        loop.exec();
    stall.stop();
    deadline.stop();

    // QCoreApplication::exit() ends every nested loop as well: the program is closing.
    if (!reply->isFinished())
        stop(QStringLiteral("the program is closing"));
    if (callbackError)
        std::rethrow_exception(callbackError);
    if (cancelled)
        throw failure(QStringLiteral("cancelled"));
    if (!stopReason.isEmpty())
        throw failure(stopReason);

    // Errors below the HTTP layer (connection, TLS, an unsafe redirect, proxy) say more than the
    // status of whatever answer came before them.
    if (reply->error() != QNetworkReply::NoError && reply->error() < QNetworkReply::ContentAccessDenied)
        throw failure(reply->errorString());
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
    if (status != 0 && !isSuccess(status)) {
        const QString phrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        throw failure(QStringLiteral("the server answered %1 %2").arg(status).arg(phrase).trimmed());
    }
    if (reply->error() != QNetworkReply::NoError)
        throw failure(reply->errorString());
    if (status == 0)
        throw failure(QStringLiteral("the server sent no HTTP answer"));

    drain();
    if (!stopReason.isEmpty())
        throw failure(stopReason);
    // Qt does not always report a connection closed before the announced length as an error.
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() != written) {
        throw failure(
            QStringLiteral("the answer ended after %1 of %2 bytes").arg(written).arg(length.toLongLong()));
    }
    if (!out.commit())
        throw cannotWrite();
}

QString redactedUrl(const QUrl& url) {
    return url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
}

bool isOffline() {
    if (QCoreApplication::instance() == nullptr)
        return false;
    if (QNetworkInformation::instance() == nullptr) {
        static bool tried = false; // a missing backend stays missing; do not search the plugins every poll
        if (tried)
            return false;
        tried = true;
        if (!QNetworkInformation::loadDefaultBackend())
            return false;
    }
    const QNetworkInformation* info = QNetworkInformation::instance();
    return info != nullptr && info->reachability() == QNetworkInformation::Reachability::Disconnected;
}

} // namespace quenwick
