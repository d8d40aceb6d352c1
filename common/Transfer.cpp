#include "common/Transfer.h"

#include "common/BodyFile.h"
#include "common/FetchProtocol.h"
#include "common/LogCategories.h"
#include "common/NetworkState.h"
#include "common/ProgramNames.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <memory>

namespace quenwick {

namespace {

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

// How long the helper may overrun its own deadline, and wait to be reaped once killed, before this
// side stops waiting for it.
constexpr int helperGraceMs = 5000;
constexpr int reapMs = 2000;

// A count in a report: plain decimal digits, nothing around them.
bool parseCount(QByteArrayView text, qint64& value) {
    if (text.isEmpty() || text.size() > 18)
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    value = text.toLongLong();
    return true;
}

// The helper's reasons are meant as one line of text; a broken one must not paint the user's log.
QString printable(QByteArrayView text) {
    QString result = QString::fromUtf8(text);
    for (QChar& c : result) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            c = u' ';
    }
    return result;
}

} // namespace

// The transfer itself runs in the helper program (fetch); this side creates the body's file,
// hands the helper its request and the open file, reads its reports as the event loop delivers
// them and keeps the file only after a complete answer. Ending the helper cancels the transfer.
struct Transfer::Private {
    Private(Transfer& owner, const QUrl& address, const QString& target, const DownloadLimits& given)
        : q(owner), url(address), file(target), limits(given) {}

    QString failure(const QString& reason) const {
        return QStringLiteral("Download of %1 failed: %2").arg(redactedUrl(url), withoutSecrets(reason, url));
    }
    QString cannotWrite(const QString& why) const {
        return QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(file), why);
    }

    QString begin();
    QByteArray request() const;
    void readReports();
    bool take(QByteArrayView line);
    void stop(const QString& reason);
    void helperEnded();
    void conclude(TransferResult result);
    void release();
    TransferResult outcome();

    Transfer& q;
    const QUrl url;
    const QString file;
    const DownloadLimits limits;

    enum class State { Idle, Running, Ending, Over };
    State state = State::Idle;

    std::unique_ptr<platform::BodyFile> body;
    std::unique_ptr<QProcess> helper;
    QTimer watchdog;
    QByteArray pending; // the start of a report line still on its way
    bool stopping = false;
    bool cancelled = false;
    QString stopReason;

    enum class Report { None, Done, Failed, Unwritable };
    Report ending = Report::None;
    QString endingText;
    qint64 doneBytes = -1;
    qint64 received = 0;
    qint64 total = 0;
};

QByteArray Transfer::Private::request() const {
    const QByteArray& authorities = limits.extraCaCertificatesPem;
    const auto line = [](const char* name, const QByteArray& value) {
        return QByteArray(name) + ' ' + value + '\n';
    };
    const auto count = [](qint64 value) { return QByteArray::number(std::max<qint64>(value, 0)); };
    return line(fetch::urlField, url.toEncoded()) + line(fetch::bodyField, body->handle()) +
           line(fetch::stallField, count(limits.stallTimeoutMs)) +
           line(fetch::deadlineField, count(limits.deadlineMs)) +
           line(fetch::maxField, count(limits.maxBytes)) + line(fetch::caField, count(authorities.size())) +
           authorities;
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

    // Only the program folder's own helper: never one found on a search path.
    const QString program = QDir(QCoreApplication::applicationDirPath()).filePath(fetchProgramName());
    const QFileInfo info(program);
    if (!info.isFile() || !info.isExecutable()) {
        return QStringLiteral("the download helper %1 is missing or cannot be run")
            .arg(QDir::toNativeSeparators(program));
    }

    // Answers hold the user's targets, and an archive is only ours to install: owner-only.
    body = std::make_unique<platform::BodyFile>(file);
    if (!body->isOpen())
        return cannotWrite(body->errorString());

    helper = std::make_unique<QProcess>();
    helper->setProgram(program);
    helper->setStandardErrorFile(QProcess::nullDevice());
    body->handTo(*helper);
    QObject::connect(helper.get(), &QProcess::readyReadStandardOutput, &q, [this] { readReports(); });
    QObject::connect(helper.get(), &QProcess::finished, &q, [this] { helperEnded(); });
    QObject::connect(helper.get(), &QProcess::errorOccurred, &q, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart && state == State::Running) {
            stopReason =
                QStringLiteral("the download helper cannot be started: %1").arg(helper->errorString());
            conclude(outcome());
        }
    });
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, &q, [this] {
        if (!stopping) {
            stop(QStringLiteral("the download helper did not end in time"));
            return;
        }
        // Killed, and still not gone: the transfer ends without it.
        conclude(outcome());
    });

    state = State::Running;
    helper->start(QIODevice::ReadWrite);
    if (state != State::Running) // it could not be started, and that is reported already
        return {};
    helper->write(request());
    helper->closeWriteChannel();
    if (limits.deadlineMs > 0)
        watchdog.start(limits.deadlineMs + helperGraceMs);
    return {};
}

void Transfer::Private::readReports() {
    if (state != State::Running || !helper)
        return;
    pending += helper->readAllStandardOutput();
    const qint64 before = received;
    const qint64 totalBefore = total;
    qsizetype from = 0;
    for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n', from)) {
        const bool understood = take(QByteArrayView(pending).sliced(from, end - from));
        from = end + 1;
        if (!understood) {
            pending.clear();
            stop(QStringLiteral("the download helper sent a report it should not"));
            return;
        }
    }
    pending.remove(0, from);
    if (pending.size() > fetch::maxLine) {
        pending.clear();
        stop(QStringLiteral("the download helper sent a report it should not"));
        return;
    }
    if ((received != before || total != totalBefore) && !stopping)
        emit q.progress(received, total);
}

// False when the line is no report, or comes after the last.
bool Transfer::Private::take(QByteArrayView line) {
    if (ending != Report::None)
        return false;
    const qsizetype space = line.indexOf(' ');
    if (space <= 0)
        return false;
    const QByteArrayView kind = line.first(space);
    const QByteArrayView rest = line.sliced(space + 1);
    if (kind == fetch::progressReport) {
        const qsizetype split = rest.indexOf(' ');
        qint64 bytes = 0;
        qint64 expected = 0;
        if (split < 0 || !parseCount(rest.first(split), bytes) ||
            !parseCount(rest.sliced(split + 1), expected) || bytes > limits.maxBytes)
            return false;
        received = bytes;
        total = expected;
        return true;
    }
    if (kind == fetch::doneReport) {
        ending = Report::Done;
        return parseCount(rest, doneBytes) && doneBytes <= limits.maxBytes;
    }
    if (kind == fetch::failedReport || kind == fetch::unwritableReport) {
        ending = kind == fetch::failedReport ? Report::Failed : Report::Unwritable;
        endingText = printable(rest).trimmed();
        return !endingText.isEmpty();
    }
    return false;
}

// Ends the helper; its exit ends the transfer.
void Transfer::Private::stop(const QString& reason) {
    if (state != State::Running)
        return;
    if (stopReason.isEmpty())
        stopReason = reason;
    if (stopping)
        return;
    stopping = true;
    helper->kill();
    watchdog.start(reapMs);
}

void Transfer::Private::helperEnded() {
    if (state != State::Running)
        return;
    readReports(); // whatever came before the end
    if (state == State::Running)
        conclude(outcome());
}

TransferResult Transfer::Private::outcome() {
    const auto failed = [this](const QString& reason) {
        return TransferResult{TransferResult::Failed, failure(reason), withoutSecrets(reason, url)};
    };
    if (cancelled)
        return {TransferResult::Cancelled, failure(QStringLiteral("cancelled")), QStringLiteral("cancelled")};
    if (!stopReason.isEmpty())
        return failed(stopReason);
    switch (ending) {
    case Report::Failed:
        return failed(endingText);
    case Report::Unwritable:
        return failed(cannotWrite(endingText));
    case Report::Done:
        break;
    case Report::None:
        return failed(QStringLiteral("the download helper ended without a result"));
    }
    if (helper->exitStatus() != QProcess::NormalExit || helper->exitCode() != 0)
        return failed(QStringLiteral("the download helper ended without a result"));
    // The helper's word alone does not make a file ours to keep.
    if (body->size() != doneBytes)
        return failed(QStringLiteral("the download helper's file does not hold what it reported"));
    if (!body->replaceTarget())
        return failed(cannotWrite(body->errorString()));
    return {TransferResult::Done, {}, {}};
}

// Releases everything at once and reports once control is back in the event loop, so that
// a receiver may start, cancel or delete transfers freely.
void Transfer::Private::conclude(TransferResult ended) {
    if (ended.outcome == TransferResult::Failed)
        qCWarning(transferLog).noquote() << ended.error;
    state = State::Ending;
    release();
    QTimer::singleShot(0, &q, [this, ended] {
        state = State::Over;
        emit q.finished(ended);
    });
}

// The helper first, so that nothing writes into the file any more; then the file goes.
// The process object itself stays until the transfer goes: this may run inside its signals.
void Transfer::Private::release() {
    watchdog.stop();
    if (helper) {
        QObject::disconnect(helper.get(), nullptr, &q, nullptr);
        // SIGKILL cannot be caught or ignored and the helper holds nothing we wait for: the wait
        // only reaps it, at once. The bound is for a helper stuck in the kernel (a hung disk).
        if (helper->state() != QProcess::NotRunning) {
            helper->kill();
            helper->waitForFinished(reapMs);
        }
    }
    body.reset();
}

Transfer::Transfer(const QUrl& url, const QString& file, const DownloadLimits& limits, QObject* parent)
    : QObject(parent), d_(std::make_unique<Private>(*this, url, file, limits)) {}

Transfer::~Transfer() {
    d_->release();
    if (d_->helper && d_->helper->state() != QProcess::NotRunning) {
        // Not reaped within the bound: it goes once it has ended rather than blocking here.
        QProcess* const orphan = d_->helper.release();
        QObject::connect(orphan, &QProcess::finished, orphan, &QObject::deleteLater);
    }
}

void Transfer::start() {
    if (d_->state != Private::State::Idle)
        return;
    if (const QString refused = d_->begin(); !refused.isEmpty()) {
        d_->state = Private::State::Running;
        d_->conclude({TransferResult::Failed, d_->failure(refused), withoutSecrets(refused, d_->url)});
    }
}

void Transfer::cancel() {
    if (d_->state != Private::State::Running)
        return;
    d_->cancelled = true;
    d_->stop({});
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

void removeTransferLeftovers(const QString& target) {
    platform::removeBodyFileLeftovers(target);
}

} // namespace quenwick
