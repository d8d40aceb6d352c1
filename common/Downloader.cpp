#include "Downloader.h"

#include "CurlHandles.h"
#include "Version.h"
#include "platform/NetworkState.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTimer>
#include <map>
#include <memory>
#include <optional>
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

} // namespace

// libcurl's multi interface, its sockets and timer watched by this thread's event loop.
// Nothing here runs inside a libcurl callback but flag setting and writing: the end of the
// transfer, its signals and the release of the handles all happen once libcurl has returned.
struct Transfer::Private {
    Private(Transfer& owner, const QUrl& address, const QString& target, const DownloadLimits& given)
        : q(owner), url(address), file(target), limits(given) {}

    struct Watch {
        std::unique_ptr<QSocketNotifier> read;
        std::unique_ptr<QSocketNotifier> write;
    };

    QString failure(const QString& reason) const {
        return QStringLiteral("Download of %1 failed: %2").arg(redactedUrl(url), withoutSecrets(reason, url));
    }
    QString cannotWrite() const {
        return QStringLiteral("cannot write %1: %2")
            .arg(QDir::toNativeSeparators(file), out ? out->errorString() : QString());
    }
    QString tooLarge() const {
        return QStringLiteral("the answer is larger than %1").arg(sizeText(limits.maxBytes));
    }

    QString begin();
    QString configure();
    void act(curl_socket_t socket, int events);
    void halt(const QString& reason);
    void conclude(TransferResult result);
    void release();
    void restartStallTimer();
    TransferResult outcome();

    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static size_t onBody(char* data, size_t size, size_t count, void* self);
    static int onSocket(CURL* easy, curl_socket_t socket, int what, void* self, void* socketData);
    static int onTimer(CURLM* multi, long timeoutMs, void* self);

    Transfer& q;
    const QUrl url;
    const QString file;
    const DownloadLimits limits;

    enum class State { Idle, Running, Ending, Over };
    State state = State::Idle;

    QTimer curlTimer;
    QTimer stall;
    QTimer deadline;
    // Declared before the handles: libcurl still calls onSocket while the handles go.
    std::map<curl_socket_t, Watch> watches;
    std::vector<std::unique_ptr<QSocketNotifier>> retired; // deleting a notifier inside its signal is unsafe

    // Uncommitted, its temporary file disappears with it.
    std::unique_ptr<QSaveFile> out;
    // What the easy handle points at, declared before it so that it goes after it.
    curl::List headers;
    QByteArray authorities;
    char errorText[CURL_ERROR_SIZE] = {};
    curl::Multi multi;
    curl::Easy easy;
    std::optional<curl::Attached> attached; // leaving the multi handle closes an unfinished connection

    bool done = false;   // libcurl finished the transfer
    bool halted = false; // we stopped it
    CURLcode result = CURLE_OK;
    QString stopReason;
    bool cancelled = false;
    bool progressPending = false;

    long status = 0;            // of the answer being received
    QString phrase;             // its reason phrase
    qint64 announced = -1;      // its Content-Length, -1 while unknown
    bool bodyStarted = false;   // a 2xx head is complete: what fails from here on cuts the answer off
    bool refusedStatus = false; // the body of a non-2xx answer was refused
    qint64 written = 0;
};

QString Transfer::Private::configure() {
    CURL* e = easy.get();
    const QByteArray address = url.toEncoded();
    const bool secure = url.scheme().compare(u"https", Qt::CaseInsensitive) == 0;
    const QByteArray agent = QByteArrayLiteral("Quenwick/") + version::text;
    bool ok = curl_easy_setopt(e, CURLOPT_URL, address.constData()) == CURLE_OK;
    ok = ok && curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorText) == CURLE_OK;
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
    ok = ok && curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Private::onHeader) == CURLE_OK;
    ok = ok && curl_easy_setopt(e, CURLOPT_HEADERDATA, this) == CURLE_OK;
    ok = ok && curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Private::onBody) == CURLE_OK;
    ok = ok && curl_easy_setopt(e, CURLOPT_WRITEDATA, this) == CURLE_OK;
    // Unencoded bodies keep Content-Length comparable with the bytes written, so a cut-off answer shows.
    headers.reset(curl_slist_append(nullptr, "Accept-Encoding: identity"));
    ok = ok && headers && curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK;
    if (!limits.extraCaCertificates.isEmpty()) {
        authorities = authoritiesWith(e, limits.extraCaCertificates);
        curl_blob blob{authorities.data(), static_cast<size_t>(authorities.size()), CURL_BLOB_NOCOPY};
        ok = ok && curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob) == CURLE_OK;
    }
    CURLM* m = multi.get();
    ok = ok && curl_multi_setopt(m, CURLMOPT_SOCKETFUNCTION, &Private::onSocket) == CURLM_OK;
    ok = ok && curl_multi_setopt(m, CURLMOPT_SOCKETDATA, this) == CURLM_OK;
    ok = ok && curl_multi_setopt(m, CURLMOPT_TIMERFUNCTION, &Private::onTimer) == CURLM_OK;
    ok = ok && curl_multi_setopt(m, CURLMOPT_TIMERDATA, this) == CURLM_OK;
    return ok ? QString() : QStringLiteral("the transfer library refused its settings");
}

// Sets the transfer going; the reason it cannot start otherwise.
QString Transfer::Private::begin() {
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return QStringLiteral("the address is not an HTTP or HTTPS address");
    if (file.isEmpty())
        return QStringLiteral("no target file was given");
    if (QCoreApplication::instance() == nullptr)
        return QStringLiteral("no application object is running");

    out = std::make_unique<QSaveFile>(file);
    // Answers hold the user's targets, and an archive is only ours to install: owner-only.
    if (!out->open(QIODevice::WriteOnly) ||
        !out->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        return cannotWrite();
    }

    if (!curl::globalInit())
        return QStringLiteral("the transfer library cannot start");
    multi.reset(curl_multi_init());
    easy.reset(curl_easy_init());
    if (!multi || !easy)
        return QStringLiteral("the transfer library cannot start");
    if (QString refused = configure(); !refused.isEmpty())
        return refused;

    curlTimer.setSingleShot(true);
    stall.setSingleShot(true);
    deadline.setSingleShot(true);
    QObject::connect(&curlTimer, &QTimer::timeout, &q, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
    QObject::connect(&stall, &QTimer::timeout, &q, [this] {
        halt(QStringLiteral("no data arrived for %1 s").arg(seconds(limits.stallTimeoutMs)));
    });
    QObject::connect(&deadline, &QTimer::timeout, &q, [this] {
        halt(QStringLiteral("it took longer than %1 s").arg(seconds(limits.deadlineMs)));
    });

    // libcurl asks for its first timer while the handle is added: the state must allow it.
    state = State::Running;
    attached.emplace(multi.get(), easy.get());
    if (!attached->isAttached())
        return QStringLiteral("the transfer library cannot start");
    restartStallTimer();
    if (limits.deadlineMs > 0)
        deadline.start(limits.deadlineMs);
    return {};
}

TransferResult Transfer::Private::outcome() {
    const auto failed = [this](const QString& reason) {
        return TransferResult{TransferResult::Failed, failure(reason)};
    };
    if (cancelled)
        return {TransferResult::Cancelled, failure(QStringLiteral("cancelled"))};
    if (!stopReason.isEmpty())
        return failed(stopReason);

    long code = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &code);
    const QString detail = errorText[0] != '\0' ? QString::fromUtf8(errorText).trimmed()
                                                : QString::fromUtf8(curl_easy_strerror(result));
    if (refusedStatus || (result == CURLE_OK && code != 0 && !isSuccess(code)))
        return failed(QStringLiteral("the server answered %1 %2").arg(code).arg(phrase).trimmed());
    if (result != CURLE_OK && bodyStarted) {
        const QString of = announced >= 0 ? QStringLiteral(" of %1").arg(announced) : QString();
        return failed(
            QStringLiteral("the answer was cut off after %1%2 bytes (%3)").arg(written).arg(of, detail));
    }
    if (result == CURLE_TOO_MANY_REDIRECTS)
        return failed(QStringLiteral("it was redirected more than %1 times").arg(maxRedirects));
    // The first address was checked before the transfer: only a redirect can lead to another scheme.
    if (result == CURLE_UNSUPPORTED_PROTOCOL)
        return failed(QStringLiteral("a redirect to a less safe address was refused (%1)").arg(detail));
    if (result != CURLE_OK)
        return failed(detail);
    if (code == 0)
        return failed(QStringLiteral("the server sent no HTTP answer"));
    // libcurl already fails a short body; this guards the promise the file rests on.
    if (announced >= 0 && announced != written)
        return failed(
            QStringLiteral("the answer was cut off after %1 of %2 bytes").arg(written).arg(announced));
    if (!out->commit())
        return failed(cannotWrite());
    return {TransferResult::Done, {}};
}

void Transfer::Private::act(curl_socket_t socket, int events) {
    if (state != State::Running || halted || done)
        return;
    int running = 0;
    curl_multi_socket_action(multi.get(), socket, events, &running);
    int left = 0;
    while (const CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy.get()) {
            result = message->data.result;
            done = true;
        }
    }
    if (progressPending && !halted) {
        progressPending = false;
        emit q.progress(written, std::max<qint64>(announced, 0));
        // A receiver may have cancelled, which has ended the transfer already.
        if (state != State::Running)
            return;
    }
    if (halted || done)
        conclude(outcome());
}

void Transfer::Private::halt(const QString& reason) {
    if (state != State::Running)
        return;
    if (stopReason.isEmpty())
        stopReason = reason;
    halted = true;
    conclude(outcome());
}

// Releases everything at once and reports once control is back in the event loop, so that
// a receiver may start, cancel or delete transfers freely.
void Transfer::Private::conclude(TransferResult ended) {
    state = State::Ending;
    release();
    QTimer::singleShot(0, &q, [this, ended] {
        state = State::Over;
        emit q.finished(ended);
    });
}

void Transfer::Private::release() {
    curlTimer.stop();
    stall.stop();
    deadline.stop();
    for (auto& [socket, watch] : watches) {
        if (watch.read)
            watch.read->setEnabled(false);
        if (watch.write)
            watch.write->setEnabled(false);
    }
    attached.reset();
    easy.reset();
    multi.reset();
    out.reset();
}

void Transfer::Private::restartStallTimer() {
    if (limits.stallTimeoutMs > 0 && state == State::Running && !done && !halted)
        stall.start(limits.stallTimeoutMs);
}

size_t Transfer::Private::onHeader(char* data, size_t size, size_t count, void* self) {
    auto& t = *static_cast<Private*>(self);
    const size_t n = size * count;
    const QByteArray line = QByteArray(data, static_cast<qsizetype>(n)).trimmed();
    t.restartStallTimer();
    if (line.startsWith("HTTP/")) { // a new answer: a redirect's, or the final one
        const QList<QByteArray> parts = line.split(' ');
        t.status = parts.value(1).toLong();
        t.phrase = QString::fromUtf8(line.mid(line.indexOf(' ', line.indexOf(' ') + 1) + 1));
        if (parts.size() < 3)
            t.phrase.clear();
        t.announced = -1;
        return n;
    }
    if (t.bodyStarted) // trailers after a chunked body change nothing
        return n;
    const qsizetype colon = line.indexOf(':');
    if (colon > 0 && line.left(colon).trimmed().compare("content-length", Qt::CaseInsensitive) == 0) {
        bool valid = false;
        const qint64 length = line.mid(colon + 1).trimmed().toLongLong(&valid);
        t.announced = valid ? length : -1;
        return n;
    }
    if (line.isEmpty() && isSuccess(t.status)) {
        if (t.announced > t.limits.maxBytes) {
            t.stopReason = t.tooLarge();
            return 0;
        }
        t.bodyStarted = true;
    }
    return n;
}

size_t Transfer::Private::onBody(char* data, size_t size, size_t count, void* self) {
    auto& t = *static_cast<Private*>(self);
    const size_t n = size * count;
    t.restartStallTimer();
    if (!isSuccess(t.status)) { // only the status line and its phrase matter
        t.refusedStatus = true;
        return CURL_WRITEFUNC_ERROR;
    }
    if (t.written + static_cast<qint64>(n) > t.limits.maxBytes) {
        t.stopReason = t.tooLarge();
        return CURL_WRITEFUNC_ERROR;
    }
    if (t.out->write(data, static_cast<qint64>(n)) != static_cast<qint64>(n)) {
        t.stopReason = t.cannotWrite();
        return CURL_WRITEFUNC_ERROR;
    }
    t.written += static_cast<qint64>(n);
    t.progressPending = true;
    return n;
}

int Transfer::Private::onSocket(CURL*, curl_socket_t socket, int what, void* self, void*) {
    auto& t = *static_cast<Private*>(self);
    const auto retire = [&t](std::unique_ptr<QSocketNotifier>& notifier) {
        if (notifier) {
            notifier->setEnabled(false);
            t.retired.push_back(std::move(notifier));
        }
    };
    if (what == CURL_POLL_REMOVE) {
        if (const auto found = t.watches.find(socket); found != t.watches.end()) {
            retire(found->second.read);
            retire(found->second.write);
            t.watches.erase(found);
        }
        return 0;
    }
    Watch& watch = t.watches[socket];
    const auto want = [&](std::unique_ptr<QSocketNotifier>& notifier, QSocketNotifier::Type type, bool on,
                          int event) {
        if (!on) {
            if (notifier)
                notifier->setEnabled(false);
            return;
        }
        if (!notifier) {
            notifier = std::make_unique<QSocketNotifier>(static_cast<qintptr>(socket), type);
            QObject::connect(notifier.get(), &QSocketNotifier::activated, &t.q,
                             [&t, socket, event] { t.act(socket, event); });
        }
        notifier->setEnabled(t.state == State::Running && !t.halted && !t.done);
    };
    want(watch.read, QSocketNotifier::Read, what == CURL_POLL_IN || what == CURL_POLL_INOUT, CURL_CSELECT_IN);
    want(watch.write, QSocketNotifier::Write, what == CURL_POLL_OUT || what == CURL_POLL_INOUT,
         CURL_CSELECT_OUT);
    return 0;
}

int Transfer::Private::onTimer(CURLM*, long timeoutMs, void* self) {
    auto& t = *static_cast<Private*>(self);
    if (timeoutMs < 0)
        t.curlTimer.stop();
    else if (t.state == State::Running && !t.halted && !t.done)
        t.curlTimer.start(static_cast<int>(std::min<long>(timeoutMs, 1000000)));
    return 0;
}

Transfer::Transfer(const QUrl& url, const QString& file, const DownloadLimits& limits, QObject* parent)
    : QObject(parent), d_(std::make_unique<Private>(*this, url, file, limits)) {}

Transfer::~Transfer() {
    // Handles first, while the watches they report to still exist.
    d_->release();
}

void Transfer::start() {
    if (d_->state != Private::State::Idle)
        return;
    if (const QString refused = d_->begin(); !refused.isEmpty()) {
        d_->state = Private::State::Running;
        d_->conclude({TransferResult::Failed, d_->failure(refused)});
    }
}

void Transfer::cancel() {
    if (d_->state != Private::State::Running)
        return;
    d_->cancelled = true;
    d_->halt({});
}

bool Transfer::running() const {
    return d_->state == Private::State::Running || d_->state == Private::State::Ending;
}

QString redactedUrl(const QUrl& url) {
    return url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
}

bool isOffline() {
    return platform::networkSaysDisconnected();
}

} // namespace quenwick
