#include "Downloader.h"

#include "CurlHandles.h"
#include "Version.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkInformation>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTimer>
#include <exception>
#include <map>
#include <memory>
#include <vector>

namespace quenwick {

namespace {

constexpr long maxRedirects = 10;
constexpr long receiveBuffer = 256 * 1024;

QString seconds(int ms) {
    return QString::number(ms / 1000.0, 'g', 4);
}

QString sizeText(qint64 bytes) {
    constexpr qint64 kib = 1024;
    constexpr qint64 mib = kib * kib;
    if (bytes >= mib && bytes % mib == 0)
        return QStringLiteral("%1 MiB").arg(bytes / mib);
    if (bytes >= kib && bytes % kib == 0)
        return QStringLiteral("%1 KiB").arg(bytes / kib);
    return QStringLiteral("%1 bytes").arg(bytes);
}

// Library error texts may quote an address, and a server's reason phrase is anybody's text:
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

bool isSuccess(long status) {
    return status >= 200 && status <= 299;
}

// The system's authorities followed by the extra ones, as one PEM text for libcurl.
QByteArray authoritiesWith(CURL* easy, const QList<QSslCertificate>& extra) {
    QByteArray pem;
    const char* systemFile = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_CAINFO, &systemFile) == CURLE_OK && systemFile != nullptr) {
        QFile file(QString::fromLocal8Bit(systemFile));
        if (file.open(QIODevice::ReadOnly))
            pem = file.readAll() + '\n';
    }
    for (const QSslCertificate& certificate : extra)
        pem += certificate.toPem();
    return pem;
}

// One GET through libcurl's multi interface, its sockets and timer watched by this thread's event loop,
// so the caller blocks while timers, clicks and nested transfers keep running.
class Transfer {
public:
    Transfer(const QUrl& url, QSaveFile& out, const DownloadProgress& progress, const DownloadLimits& limits)
        : url_(url), out_(out), progress_(progress), limits_(limits) {}
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Runs to the end; throws DownloadError, or what the progress callback threw.
    void run();

private:
    struct Watch {
        std::unique_ptr<QSocketNotifier> read;
        std::unique_ptr<QSocketNotifier> write;
    };

    DownloadError failure(const QString& reason) const {
        return DownloadError(
            QStringLiteral("Download of %1 failed: %2").arg(redactedUrl(url_), withoutSecrets(reason, url_)));
    }
    QString cannotWrite() const {
        return QStringLiteral("cannot write %1: %2")
            .arg(QDir::toNativeSeparators(out_.fileName()), out_.errorString());
    }
    QString tooLarge() const {
        return QStringLiteral("the answer is larger than %1").arg(sizeText(limits_.maxBytes));
    }

    void configure();
    void act(curl_socket_t socket, int events);
    void report();
    void halt(const QString& reason);
    void finish();
    void restartStallTimer();
    void throwOutcome();

    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static size_t onBody(char* data, size_t size, size_t count, void* self);
    static int onSocket(CURL* easy, curl_socket_t socket, int what, void* self, void* socketData);
    static int onTimer(CURLM* multi, long timeoutMs, void* self);

    const QUrl& url_;
    QSaveFile& out_;
    const DownloadProgress& progress_;
    const DownloadLimits& limits_;

    // Declared before the handles: libcurl still calls onSocket while the handles go.
    QEventLoop loop_;
    QTimer curlTimer_;
    QTimer stall_;
    QTimer deadline_;
    std::map<curl_socket_t, Watch> watches_;
    std::vector<std::unique_ptr<QSocketNotifier>> retired_; // deleting a notifier inside its signal is unsafe

    // What the easy handle points at, declared before it so that it goes after it.
    curl::List headers_;
    QByteArray authorities_;
    char errorText_[CURL_ERROR_SIZE] = {};
    curl::Multi multi_;
    curl::Easy easy_;

    bool done_ = false;
    bool halted_ = false;
    CURLcode result_ = CURLE_OK;
    QString stopReason_;
    bool cancelled_ = false;
    bool inCallback_ = false;
    bool progressPending_ = false;
    std::exception_ptr callbackError_;

    long status_ = 0;            // of the answer being received
    QString phrase_;             // its reason phrase
    qint64 announced_ = -1;      // its Content-Length, -1 while unknown
    bool bodyStarted_ = false;   // a 2xx head is complete: what fails from here on cuts the answer off
    bool refusedStatus_ = false; // the body of a non-2xx answer was refused
    qint64 written_ = 0;
};

void Transfer::configure() {
    CURL* e = easy_.get();
    const QByteArray address = url_.toEncoded();
    const bool secure = url_.scheme().compare(u"https", Qt::CaseInsensitive) == 0;
    const QByteArray agent = QByteArrayLiteral("Quenwick/") + version::text;
    bool ok = curl_easy_setopt(e, CURLOPT_URL, address.constData()) == CURLE_OK;
    ok = ok && curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorText_) == CURLE_OK;
    ok = ok && curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    ok = ok && curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
    // A proxy's own answer to CONNECT is not the server's head.
    ok = ok && curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(e, CURLOPT_MAXREDIRS, maxRedirects) == CURLE_OK;
    // A redirect never leaves HTTPS for plain HTTP.
    ok = ok && curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https") == CURLE_OK;
    ok = ok && curl_easy_setopt(e, CURLOPT_USERAGENT, agent.constData()) == CURLE_OK;
    ok = ok && curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    ok = ok && curl_easy_setopt(e, CURLOPT_BUFFERSIZE, receiveBuffer) == CURLE_OK;
    ok = ok && curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::onHeader) == CURLE_OK;
    ok = ok && curl_easy_setopt(e, CURLOPT_HEADERDATA, this) == CURLE_OK;
    ok = ok && curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::onBody) == CURLE_OK;
    ok = ok && curl_easy_setopt(e, CURLOPT_WRITEDATA, this) == CURLE_OK;
    // Unencoded bodies keep Content-Length comparable with the bytes written, so a cut-off answer shows.
    headers_.reset(curl_slist_append(nullptr, "Accept-Encoding: identity"));
    ok = ok && headers_ && curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers_.get()) == CURLE_OK;
    if (!limits_.extraCaCertificates.isEmpty()) {
        authorities_ = authoritiesWith(e, limits_.extraCaCertificates);
        curl_blob blob{authorities_.data(), static_cast<size_t>(authorities_.size()), CURL_BLOB_NOCOPY};
        ok = ok && curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob) == CURLE_OK;
    }
    CURLM* m = multi_.get();
    ok = ok && curl_multi_setopt(m, CURLMOPT_SOCKETFUNCTION, &Transfer::onSocket) == CURLM_OK;
    ok = ok && curl_multi_setopt(m, CURLMOPT_SOCKETDATA, this) == CURLM_OK;
    ok = ok && curl_multi_setopt(m, CURLMOPT_TIMERFUNCTION, &Transfer::onTimer) == CURLM_OK;
    ok = ok && curl_multi_setopt(m, CURLMOPT_TIMERDATA, this) == CURLM_OK;
    if (!ok)
        throw failure(QStringLiteral("the transfer library refused its settings"));
}

void Transfer::run() {
    if (!curl::globalInit())
        throw failure(QStringLiteral("the transfer library cannot start"));
    multi_.reset(curl_multi_init());
    easy_.reset(curl_easy_init());
    if (!multi_ || !easy_)
        throw failure(QStringLiteral("the transfer library cannot start"));
    configure();

    curlTimer_.setSingleShot(true);
    stall_.setSingleShot(true);
    deadline_.setSingleShot(true);
    QObject::connect(&curlTimer_, &QTimer::timeout, &loop_, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
    QObject::connect(&stall_, &QTimer::timeout, &loop_, [this] {
        halt(QStringLiteral("no data arrived for %1 s").arg(seconds(limits_.stallTimeoutMs)));
    });
    QObject::connect(&deadline_, &QTimer::timeout, &loop_, [this] {
        halt(QStringLiteral("it took longer than %1 s").arg(seconds(limits_.deadlineMs)));
    });

    {
        const curl::Attached attached(multi_.get(), easy_.get());
        if (!attached.isAttached())
            throw failure(QStringLiteral("the transfer library cannot start"));
        restartStallTimer();
        if (limits_.deadlineMs > 0)
            deadline_.start(limits_.deadlineMs);
        loop_.exec();
        // QCoreApplication::exit() ends every nested loop as well: the program is closing.
        if (!done_)
            halt(QStringLiteral("the program is closing"));
        finish();
    } // leaving the multi handle closes the connection of an unfinished transfer
    throwOutcome();
}

void Transfer::throwOutcome() {
    if (callbackError_)
        std::rethrow_exception(callbackError_);
    if (cancelled_)
        throw failure(QStringLiteral("cancelled"));
    if (!stopReason_.isEmpty())
        throw failure(stopReason_);

    long status = 0;
    curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status);
    const QString detail = errorText_[0] != '\0' ? QString::fromUtf8(errorText_).trimmed()
                                                 : QString::fromUtf8(curl_easy_strerror(result_));
    if (refusedStatus_ || (result_ == CURLE_OK && status != 0 && !isSuccess(status)))
        throw failure(QStringLiteral("the server answered %1 %2").arg(status).arg(phrase_).trimmed());
    if (result_ != CURLE_OK && bodyStarted_) {
        const QString of = announced_ >= 0 ? QStringLiteral(" of %1").arg(announced_) : QString();
        throw failure(
            QStringLiteral("the answer was cut off after %1%2 bytes (%3)").arg(written_).arg(of, detail));
    }
    if (result_ == CURLE_TOO_MANY_REDIRECTS)
        throw failure(QStringLiteral("it was redirected more than %1 times").arg(maxRedirects));
    // The first address was checked before the transfer: only a redirect can lead to another scheme.
    if (result_ == CURLE_UNSUPPORTED_PROTOCOL) {
        throw failure(QStringLiteral("a redirect to a less safe address was refused (%1)").arg(detail));
    }
    if (result_ != CURLE_OK)
        throw failure(detail);
    if (status == 0)
        throw failure(QStringLiteral("the server sent no HTTP answer"));
    // libcurl already fails a short body; this guards the promise the file rests on.
    if (announced_ >= 0 && announced_ != written_) {
        throw failure(
            QStringLiteral("the answer was cut off after %1 of %2 bytes").arg(written_).arg(announced_));
    }
    if (!out_.commit())
        throw failure(cannotWrite());
}

void Transfer::act(curl_socket_t socket, int events) {
    if (halted_ || done_)
        return;
    int running = 0;
    curl_multi_socket_action(multi_.get(), socket, events, &running);
    if (progressPending_)
        report();
    int left = 0;
    while (const CURLMsg* message = curl_multi_info_read(multi_.get(), &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy_.get()) {
            result_ = message->data.result;
            done_ = true;
            finish();
        }
    }
}

void Transfer::report() {
    // The callback may run a nested download, which pumps this transfer's sockets too.
    if (!progress_ || inCallback_ || cancelled_ || callbackError_ || halted_)
        return;
    progressPending_ = false;
    inCallback_ = true;
    try {
        cancelled_ = progress_(written_, std::max<qint64>(announced_, 0));
    } catch (...) {
        callbackError_ = std::current_exception();
    }
    inCallback_ = false;
    if (cancelled_ || callbackError_)
        halt({});
}

// Stops watching the transfer; the loop returns once any nested loop inside it has.
void Transfer::halt(const QString& reason) {
    if (stopReason_.isEmpty())
        stopReason_ = reason;
    halted_ = true;
    finish();
}

void Transfer::finish() {
    curlTimer_.stop();
    stall_.stop();
    deadline_.stop();
    for (auto& [socket, watch] : watches_) {
        if (watch.read)
            watch.read->setEnabled(false);
        if (watch.write)
            watch.write->setEnabled(false);
    }
    loop_.quit();
}

void Transfer::restartStallTimer() {
    if (limits_.stallTimeoutMs > 0 && !done_ && !halted_)
        stall_.start(limits_.stallTimeoutMs);
}

size_t Transfer::onHeader(char* data, size_t size, size_t count, void* self) {
    auto& t = *static_cast<Transfer*>(self);
    const size_t n = size * count;
    const QByteArray line = QByteArray(data, static_cast<qsizetype>(n)).trimmed();
    t.restartStallTimer();
    if (line.startsWith("HTTP/")) { // a new answer: a redirect's, or the final one
        const QList<QByteArray> parts = line.split(' ');
        t.status_ = parts.value(1).toLong();
        t.phrase_ = QString::fromUtf8(line.mid(line.indexOf(' ', line.indexOf(' ') + 1) + 1));
        if (parts.size() < 3)
            t.phrase_.clear();
        t.announced_ = -1;
        return n;
    }
    if (t.bodyStarted_) // trailers after a chunked body change nothing
        return n;
    const qsizetype colon = line.indexOf(':');
    if (colon > 0 && line.left(colon).trimmed().compare("content-length", Qt::CaseInsensitive) == 0) {
        bool valid = false;
        const qint64 length = line.mid(colon + 1).trimmed().toLongLong(&valid);
        t.announced_ = valid ? length : -1;
        return n;
    }
    if (line.isEmpty() && isSuccess(t.status_)) {
        if (t.announced_ > t.limits_.maxBytes) {
            t.stopReason_ = t.tooLarge();
            return 0;
        }
        t.bodyStarted_ = true;
    }
    return n;
}

size_t Transfer::onBody(char* data, size_t size, size_t count, void* self) {
    auto& t = *static_cast<Transfer*>(self);
    const size_t n = size * count;
    t.restartStallTimer();
    if (!isSuccess(t.status_)) { // only the status line and its phrase matter
        t.refusedStatus_ = true;
        return CURL_WRITEFUNC_ERROR;
    }
    if (t.written_ + static_cast<qint64>(n) > t.limits_.maxBytes) {
        t.stopReason_ = t.tooLarge();
        return CURL_WRITEFUNC_ERROR;
    }
    if (t.out_.write(data, static_cast<qint64>(n)) != static_cast<qint64>(n)) {
        t.stopReason_ = t.cannotWrite();
        return CURL_WRITEFUNC_ERROR;
    }
    t.written_ += static_cast<qint64>(n);
    t.progressPending_ = true;
    return n;
}

int Transfer::onSocket(CURL*, curl_socket_t socket, int what, void* self, void*) {
    auto& t = *static_cast<Transfer*>(self);
    const auto retire = [&t](std::unique_ptr<QSocketNotifier>& notifier) {
        if (notifier) {
            notifier->setEnabled(false);
            t.retired_.push_back(std::move(notifier));
        }
    };
    if (what == CURL_POLL_REMOVE) {
        if (const auto found = t.watches_.find(socket); found != t.watches_.end()) {
            retire(found->second.read);
            retire(found->second.write);
            t.watches_.erase(found);
        }
        return 0;
    }
    Watch& watch = t.watches_[socket];
    const auto want = [&](std::unique_ptr<QSocketNotifier>& notifier, QSocketNotifier::Type type, bool on,
                          int event) {
        if (!on) {
            if (notifier)
                notifier->setEnabled(false);
            return;
        }
        if (!notifier) {
            notifier = std::make_unique<QSocketNotifier>(static_cast<qintptr>(socket), type);
            QObject::connect(notifier.get(), &QSocketNotifier::activated, &t.loop_,
                             [&t, socket, event] { t.act(socket, event); });
        }
        notifier->setEnabled(!t.halted_ && !t.done_);
    };
    want(watch.read, QSocketNotifier::Read, what == CURL_POLL_IN || what == CURL_POLL_INOUT, CURL_CSELECT_IN);
    want(watch.write, QSocketNotifier::Write, what == CURL_POLL_OUT || what == CURL_POLL_INOUT,
         CURL_CSELECT_OUT);
    return 0;
}

int Transfer::onTimer(CURLM*, long timeoutMs, void* self) {
    auto& t = *static_cast<Transfer*>(self);
    if (timeoutMs < 0)
        t.curlTimer_.stop();
    else if (!t.halted_ && !t.done_)
        t.curlTimer_.start(static_cast<int>(std::min<long>(timeoutMs, 1000000)));
    return 0;
}

} // namespace

void downloadToFile(const QUrl& url, const QString& file, const DownloadProgress& progress,
                    const DownloadLimits& limits) {
    const auto failure = [&url](const QString& reason) {
        return DownloadError(QStringLiteral("Download of %1 failed: %2").arg(redactedUrl(url), reason));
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
    // Answers hold the user's targets, and an archive is only ours to install: owner-only.
    if (!out.open(QIODevice::WriteOnly) ||
        !out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        throw failure(
            QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(file), out.errorString()));
    }
    Transfer transfer(url, out, progress, limits);
    transfer.run();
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
