#include "common/BodyFile.h"
#include "common/FetchProtocol.h"
#include "common/ProgramNames.h"
#include "common/Transfer.h"
#include "tests/downloader/TestServers.h"
#include "tests/support/DemoService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <functional>
#include <sys/types.h>
#include <unistd.h>

using quenwick::DownloadLimits;
using quenwick::Transfer;
using quenwick::TransferResult;

Q_DECLARE_METATYPE(ScriptedReply)

namespace {

const QByteArray oldAnswer = "old answer\n";
const QString refusedRedirect = QStringLiteral("a redirect to a less safe address was refused");

// Every file of the folder with its content: what a failed download must leave exactly as it was.
QMap<QString, QByteArray> snapshot(const QString& folder) {
    QMap<QString, QByteArray> files;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            files.insert(name, file.readAll());
    }
    return files;
}

void writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

DownloadLimits limits(int stallMs, int deadlineMs) {
    DownloadLimits result;
    result.stallTimeoutMs = stallMs;
    result.deadlineMs = deadlineMs;
    return result;
}

ScriptedReply unlengthed(const QByteArray& body) {
    ScriptedReply reply = ScriptedReply::ok(body);
    reply.head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
    return reply;
}

// A chunked answer; without `complete` the last chunk and its ending never come.
ScriptedReply chunked(const QList<QByteArray>& pieces, bool complete) {
    ScriptedReply reply;
    reply.head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n";
    for (const QByteArray& piece : pieces)
        reply.body += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    if (complete)
        reply.body += "0\r\n\r\n";
    return reply;
}

ScriptedReply trickle(const QByteArray& body, int pieceSize, int delayMs, bool announceLength = true) {
    ScriptedReply reply = ScriptedReply::ok(body);
    if (!announceLength)
        reply = unlengthed(body);
    reply.pieceSize = pieceSize;
    reply.pieceDelayMs = delayMs;
    return reply;
}

// The download helpers this process has started that are still there, ended ones not yet reaped too.
QList<pid_t> helpersOfOurs() {
    QList<pid_t> helpers;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const pid_t pid = entry.toInt(&isPid);
        if (!isPid)
            continue;
        // "pid (comm) state ppid ...": the name may hold spaces, the last ')' ends it.
        const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
        const qsizetype close = stat.lastIndexOf(')');
        const QList<QByteArray> rest = stat.mid(close + 2).split(' ');
        if (close > 0 && stat.mid(stat.indexOf('(') + 1, close - stat.indexOf('(') - 1) == "fetch" &&
            rest.size() > 1 && rest[1].toInt() == getpid())
            helpers.append(pid);
    }
    return helpers;
}

// Whether any process's command line, which every local user may read, holds the text.
bool anyCommandLineHolds(const QByteArray& text) {
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile file(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
            return true;
    }
    return false;
}

// This process's open files within the folder.
QStringList openFilesIn(const QString& folder) {
    QStringList open;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System)) {
        const QString target = QFileInfo(fds.filePath(fd)).symLinkTarget();
        if (target.startsWith(folder + u'/'))
            open.append(target);
    }
    return open;
}

// Called with each progress report of a transfer under test.
using OnProgress = std::function<void(Transfer& transfer, qint64 received)>;

} // namespace

// A transfer that did not end Done fails the test with its message.
#define QVERIFY_DONE(result)                                                                                 \
    do {                                                                                                     \
        const TransferResult done_ = (result);                                                               \
        QVERIFY2(done_.outcome == TransferResult::Done, qPrintable(done_.error));                            \
    } while (false)

class DownloaderTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void plainTransfer_data();
    void plainTransfer();
    void demoServiceFaults_data();
    void demoServiceFaults();
    void tls_data();
    void tls();
    void schemesAndRefusals_data();
    void schemesAndRefusals();
    void proxyFromTheEnvironment();
    void progressValues_data();
    void progressValues();
    void cancel_data();
    void cancel();
    void destroyedWhileRunning();
    void secondTransferIntoTheSameFile();
    void rejectedInput_data();
    void rejectedInput();
    void helperProcess_data();
    void helperProcess();
    void brokenHelper_data();
    void brokenHelper();
    void redactedUrl_data();
    void redactedUrl();

private:
    // Runs a transfer to its end; also fails the result when finished() breaks its promises.
    TransferResult download(const QString& url, const QString& file, const DownloadLimits& limits = {},
                            const OnProgress& onProgress = {});
    // Runs a download that must fail; checks the message and that the folder is as it was.
    void expectFailure(const QString& url, const QString& reasonPart, const DownloadLimits& limits = {},
                       const OnProgress& onProgress = {},
                       TransferResult::Outcome outcome = TransferResult::Failed);
    // The helper's last report for the address exactly as written, the body kept after "done": a
    // Transfer hands it the address as QUrl writes it, which puts every scheme in lower case.
    QByteArray helperReport(const QString& url, const DownloadLimits& limits);

    std::unique_ptr<quenwick::test::DemoService> demo_;
    QTemporaryDir certificates_;
    QByteArray trusted_; // the test service's certificate, PEM
    std::unique_ptr<ScriptedHttpServer> plain_;
    std::unique_ptr<QTemporaryDir> folder_;
    QString target_;
};

void DownloaderTest::initTestCase() {
    QVERIFY(certificates_.isValid());
    QProcess openssl;
    openssl.setWorkingDirectory(certificates_.path());
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                   "-keyout", "key.pem", "-out", "cert.pem", "-subj", "/CN=127.0.0.1", "-days", "1",
                   "-addext", "subjectAltName=IP:127.0.0.1"});
    QVERIFY2(openssl.waitForFinished(20000) && openssl.exitCode() == 0,
             openssl.readAllStandardError().constData());
    QFile pem(certificates_.filePath("cert.pem"));
    QVERIFY(pem.open(QIODevice::ReadOnly));
    trusted_ = pem.readAll();
    QCOMPARE(trusted_.count("-----BEGIN CERTIFICATE-----"), 1);
}

void DownloaderTest::init() {
    plain_ = std::make_unique<ScriptedHttpServer>();
    plain_->route("/final", ScriptedReply::ok("redirected answer\n"));
    folder_ = std::make_unique<QTemporaryDir>();
    QVERIFY(folder_->isValid());
    target_ = folder_->filePath("rec.dat");
    writeFile(target_, oldAnswer);
    writeFile(folder_->filePath("other.txt"), "untouched\n");
}

TransferResult DownloaderTest::download(const QString& url, const QString& file, const DownloadLimits& limits,
                                        const OnProgress& onProgress) {
    const auto broken = [](const char* what) {
        return TransferResult{TransferResult::Failed, QString::fromLatin1(what), QString::fromLatin1(what)};
    };
    Transfer transfer(QUrl(url), file, limits);
    QSignalSpy finished(&transfer, &Transfer::finished);
    if (onProgress) {
        connect(&transfer, &Transfer::progress, &transfer,
                [&](qint64 received, qint64) { onProgress(transfer, received); });
    }
    transfer.start();
    if (!finished.isEmpty())
        return broken("finished() came inside start()");
    if (!transfer.running())
        return broken("not running after start()");
    if (!finished.wait(120000))
        return broken("no finished() within two minutes");
    if (transfer.running())
        return broken("still running after finished()");
    return finished.first().first().value<TransferResult>();
}

void DownloaderTest::expectFailure(const QString& url, const QString& reasonPart,
                                   const DownloadLimits& limits, const OnProgress& onProgress,
                                   TransferResult::Outcome outcome) {
    const auto before = snapshot(folder_->path());
    const TransferResult result = download(url, target_, limits, onProgress);
    QVERIFY2(result.outcome != TransferResult::Done, "the download succeeded");
    QCOMPARE(result.outcome, outcome);
    const QString message = result.error;
    const QString prefix =
        QStringLiteral("Download of %1 failed: ").arg(QUrl(url).toString(QUrl::RemoveQuery));
    QVERIFY2(message.startsWith(prefix), qPrintable(message));
    QVERIFY2(message.contains(reasonPart, Qt::CaseInsensitive), qPrintable(message));
    QVERIFY2(!message.contains("SECRET"), qPrintable(message));
    QCOMPARE(snapshot(folder_->path()), before);
}

QByteArray DownloaderTest::helperReport(const QString& url, const DownloadLimits& limits) {
    namespace fetch = quenwick::fetch;
    quenwick::platform::BodyFile body(target_);
    if (!body.isOpen())
        return "no body file: " + body.errorString().toUtf8();
    QProcess helper;
    helper.setProgram(QDir(QCoreApplication::applicationDirPath()).filePath(quenwick::fetchProgramName()));
    body.handTo(helper);
    helper.start();
    if (!helper.waitForStarted())
        return "the helper cannot start: " + helper.errorString().toUtf8();
    const auto line = [](const char* name, const QByteArray& value) {
        return QByteArray(name) + ' ' + value + '\n';
    };
    const QByteArray& pem = limits.extraCaCertificatesPem;
    helper.write(line(fetch::urlField, url.toUtf8()) + line(fetch::bodyField, body.handle()) +
                 line(fetch::stallField, QByteArray::number(limits.stallTimeoutMs)) +
                 line(fetch::deadlineField, QByteArray::number(limits.deadlineMs)) +
                 line(fetch::maxField, QByteArray::number(limits.maxBytes)) +
                 line(fetch::caField, QByteArray::number(pem.size())) + pem);
    helper.closeWriteChannel();
    if (!helper.waitForFinished(60000)) {
        helper.kill();
        helper.waitForFinished();
        return "the helper did not end";
    }
    const QByteArray last = helper.readAllStandardOutput().trimmed().split('\n').last();
    if (last.startsWith("done ") && !body.replaceTarget())
        return "cannot keep the body: " + body.errorString().toUtf8();
    return last;
}

void DownloaderTest::plainTransfer_data() {
    QTest::addColumn<ScriptedReply>("reply");
    QTest::addColumn<int>("stallMs");
    QTest::addColumn<int>("deadlineMs");
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QString>("result"); // the file's content on success, a part of the reason otherwise

    constexpr qint64 status = DownloadLimits::statusCap;
    constexpr qint64 version = DownloadLimits::versionCap;
    ScriptedReply redirect = ScriptedReply::status(302, "Found");
    redirect.head += "Location: /final?key=SECRET\r\n";
    ScriptedReply redirectLoop = ScriptedReply::status(302, "Found");
    redirectLoop.head += "Location: /data?key=SECRET\r\n";
    ScriptedReply resetWithLength = ScriptedReply::ok(QByteArray(1000, 'r'));
    resetWithLength.body.truncate(300);
    resetWithLength.end = ScriptedReply::End::Reset;
    ScriptedReply resetWithoutLength = unlengthed(QByteArray(300, 'r'));
    resetWithoutLength.end = ScriptedReply::End::Reset;
    ScriptedReply chunkedCut = chunked({"first piece\n", "second piece\n"}, false);
    ScriptedReply chunkedReset = chunkedCut;
    chunkedReset.end = ScriptedReply::End::Reset;
    ScriptedReply shortBody = ScriptedReply::ok(QByteArray(1000, 's'));
    shortBody.body.truncate(300);
    ScriptedReply announcedTooLarge = ScriptedReply::ok({});
    announcedTooLarge.head.replace("Content-Length: 0", "Content-Length: " + QByteArray::number(version + 1));
    announcedTooLarge.end = ScriptedReply::End::Hold;
    ScriptedReply endless = unlengthed(QByteArray(64 * 1024, 'e'));
    endless.endless = true;
    ScriptedReply endlessChunks = chunked({QByteArray(64 * 1024, 'c')}, false);
    endlessChunks.endless = true;
    ScriptedReply silentAfterHead = ScriptedReply::ok(QByteArray(100, 'h'));
    silentAfterHead.body.clear();
    silentAfterHead.end = ScriptedReply::End::Hold;
    ScriptedReply silent;
    silent.end = ScriptedReply::End::Hold;

    QTest::newRow("complete answer replaces the file")
        << ScriptedReply::ok("fresh answer\n") << 2000 << 5000 << status << true << "fresh answer\n";
    QTest::newRow("empty answer") << ScriptedReply::ok("") << 2000 << 5000 << status << true << "";
    QTest::newRow("answer without length ended by close")
        << unlengthed("closed answer\n") << 2000 << 5000 << status << true << "closed answer\n";
    QTest::newRow("chunked answer with its last chunk")
        << chunked({"first piece\n", "second piece\n"}, true) << 2000 << 5000 << status << true
        << "first piece\nsecond piece\n";
    QTest::newRow("answer exactly at the cap") << ScriptedReply::ok(QByteArray(version, 'x')) << 2000 << 5000
                                               << version << true << QString(version, 'x');
    QTest::newRow("redirect on the same scheme")
        << redirect << 2000 << 5000 << status << true << "redirected answer\n";
    QTest::newRow("endless redirects") << redirectLoop << 2000 << 5000 << status << false << "redirect";
    QTest::newRow("404") << ScriptedReply::status(404, "Not Found") << 2000 << 5000 << status << false
                         << "server answered 404 Not Found";
    QTest::newRow("500") << ScriptedReply::status(500, "Internal Server Error") << 2000 << 5000 << status
                         << false << "server answered 500";
    QTest::newRow("reset mid-body with length")
        << resetWithLength << 2000 << 5000 << status << false << "cut off";
    QTest::newRow("reset mid-body without length")
        << resetWithoutLength << 2000 << 5000 << status << false << "cut off";
    QTest::newRow("chunked answer closed before its last chunk")
        << chunkedCut << 2000 << 5000 << status << false << "cut off";
    QTest::newRow("chunked answer reset before its last chunk")
        << chunkedReset << 2000 << 5000 << status << false << "cut off";
    QTest::newRow("body shorter than its Content-Length")
        << shortBody << 2000 << 5000 << status << false << "cut off";
    QTest::newRow("length over the version cap")
        << announcedTooLarge << 2000 << 5000 << version << false << "larger than 64 KiB";
    QTest::newRow("endless body over the version cap")
        << endless << 2000 << 5000 << version << false << "larger than 64 KiB";
    QTest::newRow("endless body over the status cap")
        << endless << 2000 << 20000 << status << false << "larger than 64 MiB";
    QTest::newRow("endless chunks over the version cap")
        << endlessChunks << 2000 << 5000 << version << false << "larger than 64 KiB";
    QTest::newRow("silent after the head")
        << silentAfterHead << 500 << 5000 << status << false << "no data arrived for 0.5 s";
    QTest::newRow("silent from the start")
        << silent << 500 << 5000 << status << false << "no data arrived for 0.5 s";
    QTest::newRow("trickle past the deadline")
        << trickle(QByteArray(100, 't'), 1, 50) << 500 << 1000 << status << false << "took longer than 1 s";
}

void DownloaderTest::plainTransfer() {
    QFETCH(ScriptedReply, reply);
    QFETCH(int, stallMs);
    QFETCH(int, deadlineMs);
    QFETCH(qint64, maxBytes);
    QFETCH(bool, succeeds);
    QFETCH(QString, result);
    plain_->route("/data", reply);
    const QString url = plain_->url("/data?key=SECRET");
    DownloadLimits given = limits(stallMs, deadlineMs);
    given.maxBytes = maxBytes;

    if (!succeeds) {
        expectFailure(url, result, given);
        // A failure leaves nothing behind that could disturb the next transfer.
        QVERIFY_DONE(download(plain_->url("/final"), target_));
        QCOMPARE(readFile(target_), QByteArray("redirected answer\n"));
        return;
    }
    QVERIFY_DONE(download(url, target_, given));
    QCOMPARE(readFile(target_), result.toUtf8());
    QCOMPARE(snapshot(folder_->path()).keys(), (QStringList{"other.txt", "rec.dat"}));
    // The user's targets are nobody else's to read.
    QCOMPARE(QFile::permissions(target_) & (QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther),
             QFileDevice::Permissions());
    QVERIFY2(plain_->lastRequestHead().contains("User-Agent: Quenwick/"),
             plain_->lastRequestHead().constData());
}

void DownloaderTest::demoServiceFaults_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("bytes"); // -1: not given
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<QString>("reasonPart"); // empty: the download succeeds

    const QString status = quenwick::test::DemoService::statusPath();
    const QString version = QStringLiteral("/help/windows.quenwick.html?ver=1.0");
    constexpr qint64 versionCap = DownloadLimits::versionCap;
    QTest::newRow("reset after part of a status answer")
        << status << "reset-body" << 40 << DownloadLimits::statusCap << "cut off";
    QTest::newRow("chunked status answer without its end")
        << status << "chunked-cut" << 40 << DownloadLimits::statusCap << "cut off";
    QTest::newRow("endless version file") << version << "endless" << -1 << versionCap << "larger than 64 KiB";
    QTest::newRow("version file one byte over the cap")
        << version << "size" << int(versionCap + 1) << versionCap << "larger than 64 KiB";
    QTest::newRow("version file at the cap") << version << "size" << int(versionCap) << versionCap << "";
}

// The demo service's faults are what end-to-end tests use; each must fail a download as it should.
void DownloaderTest::demoServiceFaults() {
    QFETCH(QString, path);
    QFETCH(QString, kind);
    QFETCH(int, bytes);
    QFETCH(qint64, maxBytes);
    QFETCH(QString, reasonPart);
    if (!demo_)
        demo_ = std::make_unique<quenwick::test::DemoService>();
    QVERIFY2(demo_->isRunning(), qPrintable(demo_->errorString()));
    QJsonObject params{{QStringLiteral("times"), 1}};
    if (bytes >= 0)
        params[QStringLiteral("bytes")] = bytes;
    QVERIFY(demo_->setFault(QUrl(path).path(), kind, params));
    DownloadLimits given = limits(5000, 20000);
    given.maxBytes = maxBytes;

    const QString url = demo_->baseUrl() + path;
    if (!reasonPart.isEmpty()) {
        expectFailure(url, reasonPart, given);
        return;
    }
    QVERIFY_DONE(download(url, target_, given));
    QCOMPARE(QFileInfo(target_).size(), maxBytes);
}

void DownloaderTest::tls_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("trust");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QString>("reasonPart");

    QTest::newRow("untrusted self-signed certificate") << "/ok" << false << false << "SSL";
    QTest::newRow("certificate trusted for this run") << "/ok" << true << true << "";
    QTest::newRow("redirect from https to http") << "/to-http" << true << false << "redirect";
}

void DownloaderTest::tls() {
    QFETCH(QString, path);
    QFETCH(bool, trust);
    QFETCH(bool, succeeds);
    QFETCH(QString, reasonPart);
    TlsServer server(certificates_.filePath("cert.pem"), certificates_.filePath("key.pem"),
                     plain_->url("/final?key=SECRET"));
    QVERIFY(server.isValid());
    DownloadLimits trusting = limits(5000, 10000);
    if (trust)
        trusting.extraCaCertificatesPem = trusted_;

    const QString url = server.url(path + "?key=SECRET");
    if (!succeeds) {
        expectFailure(url, reasonPart, trusting);
        DownloadLimits trusted = trusting;
        trusted.extraCaCertificatesPem = trusted_;
        QVERIFY_DONE(download(server.url("/ok"), target_, trusted));
        QCOMPARE(readFile(target_), QByteArray(TlsServer::body));
        return;
    }
    QVERIFY_DONE(download(url, target_, trusting));
    QCOMPARE(readFile(target_), QByteArray(TlsServer::body));
}

void DownloaderTest::schemesAndRefusals_data() {
    QTest::addColumn<QString>("url");      // {plain} and {tls}: the test servers' host and port
    QTest::addColumn<QString>("redirect"); // where either server's redirect points
    QTest::addColumn<bool>("parentTakes"); // a Transfer hands the address to the helper at all
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QString>("result"); // the file's content on success, a part of the reason otherwise

    const QString secure = QString::fromLatin1(TlsServer::body);
    const QString plain = QStringLiteral("redirected answer\n");
    QTest::newRow("HtTpS redirected to http") << "HtTpS://{tls}/to-http?key=SECRET"
                                              << "http://{plain}/final" << true << false << refusedRedirect;
    QTest::newRow("HTTPS redirected to HtTp") << "HTTPS://{tls}/to-http?key=SECRET"
                                              << "HtTp://{plain}/final" << true << false << refusedRedirect;
    QTest::newRow("hTtP redirected to fTp") << "hTtP://{plain}/redirect?key=SECRET"
                                            << "fTp://{plain}/final" << true << false << refusedRedirect;
    QTest::newRow("HtTpS request") << "HtTpS://{tls}/ok?key=SECRET"
                                   << "" << true << true << secure;
    QTest::newRow("hTtP request") << "hTtP://{plain}/final?key=SECRET"
                                  << "" << true << true << plain;
    QTest::newRow("hTtP redirected to HtTpS") << "hTtP://{plain}/redirect?key=SECRET"
                                              << "HtTpS://{tls}/ok" << true << true << secure;
    // Only the helper's own rule stands between such an address and the transfer library.
    QTest::newRow("FtP request") << "FtP://{plain}/final?key=SECRET"
                                 << "" << false << false << R"(protocol "ftp")";
    // Some libcurl versions refuse an answer without a status line (HTTP/0.9) with the code a
    // refused redirect has.
    QTest::newRow("answer without a status line") << "hTtP://{plain}/raw?key=SECRET"
                                                  << "" << true << false << "HTTP/0.9";
    QTest::newRow("redirected to an answer without a status line") << "http://{plain}/redirect?key=SECRET"
                                                                   << "/raw" << true << false << "HTTP/0.9";
}

// Schemes are case-insensitive, and a failure's reason names a refused redirect only for one. Each
// row runs in the helper alone with the address as written, then in a Transfer.
void DownloaderTest::schemesAndRefusals() {
    QFETCH(QString, url);
    QFETCH(QString, redirect);
    QFETCH(bool, parentTakes);
    QFETCH(bool, succeeds);
    QFETCH(QString, result);
    const QString plainHost = QUrl(plain_->url({})).authority();
    TlsServer server(certificates_.filePath("cert.pem"), certificates_.filePath("key.pem"),
                     QString(redirect).replace("{plain}", plainHost));
    QVERIFY(server.isValid());
    const QString tlsHost = QUrl(server.url({})).authority();
    const auto expand = [&](QString text) {
        return text.replace("{plain}", plainHost).replace("{tls}", tlsHost);
    };
    ScriptedReply toRedirect = ScriptedReply::status(302, "Found");
    toRedirect.head += "Location: " + expand(redirect).toUtf8() + "\r\n";
    plain_->route("/redirect", toRedirect);
    ScriptedReply raw; // no head: these bytes are the whole answer
    raw.body = "plain bytes, no status line\n";
    plain_->route("/raw", raw);
    DownloadLimits trusting = limits(5000, 10000);
    trusting.extraCaCertificatesPem = trusted_;
    url = expand(url);
    const auto checkReason = [&](const QString& reason) {
        QVERIFY2(reason.contains(result, Qt::CaseInsensitive), qPrintable(reason));
        QVERIFY2(reason.contains(refusedRedirect) == (result == refusedRedirect), qPrintable(reason));
    };

    const auto before = snapshot(folder_->path());
    const QByteArray report = helperReport(url, trusting);
    if (succeeds) {
        QVERIFY2(report == "done " + QByteArray::number(result.toUtf8().size()), report.constData());
        QCOMPARE(readFile(target_), result.toUtf8());
        writeFile(target_, oldAnswer);
    } else {
        QVERIFY2(report.startsWith("failed "), report.constData());
        checkReason(QString::fromUtf8(report));
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(snapshot(folder_->path()), before);
    }
    if (!parentTakes)
        return;

    const TransferResult ended = download(url, target_, trusting);
    if (succeeds) {
        QVERIFY_DONE(ended);
        QCOMPARE(readFile(target_), result.toUtf8());
        return;
    }
    QCOMPARE(ended.outcome, TransferResult::Failed);
    checkReason(ended.error);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(!ended.error.contains("SECRET"), qPrintable(ended.error));
    QCOMPARE(snapshot(folder_->path()), before);
}

void DownloaderTest::proxyFromTheEnvironment() {
    // The proxy is asked for the whole address; the host need not resolve.
    plain_->route("http://proxied.invalid/data", ScriptedReply::ok("through the proxy\n"));
    const QByteArray proxy = plain_->url({}).toUtf8();
    qputenv("http_proxy", proxy);
    qunsetenv("no_proxy");
    qunsetenv("NO_PROXY");
    const auto restore = qScopeGuard([] { qunsetenv("http_proxy"); });
    QVERIFY_DONE(download("http://proxied.invalid/data", target_));
    QCOMPARE(readFile(target_), QByteArray("through the proxy\n"));
    QVERIFY2(plain_->lastRequestHead().startsWith("GET http://proxied.invalid/data "),
             plain_->lastRequestHead().constData());
}

void DownloaderTest::progressValues_data() {
    QTest::addColumn<bool>("announceLength");
    QTest::addColumn<qint64>("expectedTotal");

    QTest::newRow("with Content-Length") << true << qint64(4000);
    QTest::newRow("without Content-Length") << false << qint64(0);
}

void DownloaderTest::progressValues() {
    QFETCH(bool, announceLength);
    QFETCH(qint64, expectedTotal);
    const QByteArray body(4000, 'p');
    plain_->route("/data", trickle(body, 1000, 30, announceLength));

    QList<QPair<qint64, qint64>> calls;
    Transfer transfer(QUrl(plain_->url("/data")), target_);
    connect(&transfer, &Transfer::progress, this, [&](qint64 received, qint64 total) {
        calls.append({received, total});
    });
    QSignalSpy finished(&transfer, &Transfer::finished);
    transfer.start();
    QVERIFY(finished.wait(60000));
    QVERIFY_DONE(finished.first().first().value<TransferResult>());
    QCOMPARE(readFile(target_), body);
    QVERIFY2(calls.size() >= 2, qPrintable(QString::number(calls.size())));
    for (qsizetype i = 0; i < calls.size(); ++i) {
        QCOMPARE(calls[i].second, expectedTotal);
        if (i > 0)
            QVERIFY(calls[i].first >= calls[i - 1].first);
    }
    QCOMPARE(calls.last().first, qint64(body.size()));
}

void DownloaderTest::cancel_data() {
    QTest::addColumn<ScriptedReply>("reply");
    QTest::addColumn<int>("afterMs"); // -1: from the first progress report; 0: at once after start()

    ScriptedReply held = trickle("first half, ", 0, 0, false);
    held.end = ScriptedReply::End::Hold;
    QTest::newRow("from a progress report") << trickle(QByteArray(1000, 'c'), 100, 30, false) << -1;
    // Nothing more would come before the stall limit: only the cancel ends it.
    QTest::newRow("while the server holds the answer") << held << 300;
    QTest::newRow("before the first byte") << trickle(QByteArray(1000, 'c'), 100, 30, false) << 0;
}

void DownloaderTest::cancel() {
    QFETCH(ScriptedReply, reply);
    QFETCH(int, afterMs);
    plain_->route("/data", reply);
    bool cancelled = false;
    const auto cancelOnce = [&cancelled](Transfer& transfer) {
        if (!cancelled) {
            cancelled = true;
            transfer.cancel();
        }
    };
    OnProgress onProgress = [&](Transfer& transfer, qint64 received) {
        if (received > 0 && afterMs < 0)
            cancelOnce(transfer);
        else if (afterMs > 0)
            QTimer::singleShot(afterMs, &transfer, [&, t = &transfer] { cancelOnce(*t); });
    };
    if (afterMs == 0) {
        // From the first report of any kind: the transfer is in its very first event.
        Transfer transfer(QUrl(plain_->url("/data?key=SECRET")), target_);
        QSignalSpy finished(&transfer, &Transfer::finished);
        const auto before = snapshot(folder_->path());
        transfer.start();
        transfer.cancel();
        QVERIFY(finished.isEmpty()); // queued, never inside cancel()
        QVERIFY(finished.wait(10000));
        const auto result = finished.first().first().value<TransferResult>();
        QCOMPARE(result.outcome, TransferResult::Cancelled);
        QVERIFY2(result.error.endsWith("cancelled"), qPrintable(result.error));
        QVERIFY2(!result.error.contains("SECRET"), qPrintable(result.error));
        QCOMPARE(snapshot(folder_->path()), before);
        transfer.cancel(); // after the end: nothing
        QTest::qWait(50);
        QCOMPARE(finished.size(), 1);
        return;
    }
    expectFailure(plain_->url("/data?key=SECRET"), "cancelled", limits(20000, 60000), onProgress,
                  TransferResult::Cancelled);
}

void DownloaderTest::destroyedWhileRunning() {
    // A body without length that stops half-way: it must not be kept, and nothing is reported.
    ScriptedReply half = trickle("first half, ", 0, 0, false);
    half.end = ScriptedReply::End::Hold;
    plain_->route("/data", half);
    const auto before = snapshot(folder_->path());
    auto transfer = std::make_unique<Transfer>(QUrl(plain_->url("/data")), target_, limits(20000, 60000));
    QSignalSpy progress(transfer.get(), &Transfer::progress);
    QSignalSpy finished(transfer.get(), &Transfer::finished);
    transfer->start();
    QVERIFY(progress.wait(10000));
    QVERIFY(transfer->running());
    Transfer* const raw = transfer.get();
    bool reported = false;
    connect(raw, &Transfer::finished, this, [&] { reported = true; });
    transfer.reset();
    QTest::qWait(100);
    QVERIFY(!reported);
    QCOMPARE(snapshot(folder_->path()), before);
}

void DownloaderTest::secondTransferIntoTheSameFile() {
    const QByteArray outerBody(1000, 'o');
    plain_->route("/slow", trickle(outerBody, 100, 30));
    plain_->route("/data", ScriptedReply::ok("inner answer\n"));

    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(5);

    int depth = 0;
    int deepest = 0;
    QByteArray seenByInner;
    std::unique_ptr<Transfer> inner;
    std::unique_ptr<QSignalSpy> innerFinished;
    const TransferResult outer = download(plain_->url("/slow"), target_, {}, [&](Transfer&, qint64 received) {
        deepest = std::max(deepest, ++depth);
        if (received > 0 && !inner) {
            // Both run side by side; the inner one, quick, replaces the file first.
            inner = std::make_unique<Transfer>(QUrl(plain_->url("/data")), target_);
            innerFinished = std::make_unique<QSignalSpy>(inner.get(), &Transfer::finished);
            connect(inner.get(), &Transfer::finished, this, [&] { seenByInner = readFile(target_); });
            inner->start();
        }
        --depth;
    });
    QVERIFY_DONE(outer);
    QVERIFY(inner);
    QCOMPARE(innerFinished->size(), 1);
    QVERIFY_DONE(innerFinished->first().first().value<TransferResult>());
    QCOMPARE(seenByInner, QByteArray("inner answer\n"));
    QCOMPARE(readFile(target_), outerBody);
    QCOMPARE(snapshot(folder_->path()).keys(), (QStringList{"other.txt", "rec.dat"}));
    QCOMPARE(deepest, 1);
    QVERIFY(ticks > 0);
}

void DownloaderTest::rejectedInput_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("file"); // relative to the folder; empty: none given
    QTest::addColumn<QString>("reasonPart");

    QTest::newRow("ftp address") << "ftp://127.0.0.1/data?key=SECRET"
                                 << "rec.dat"
                                 << "not an HTTP";
    QTest::newRow("ftp address in mixed case") << "FtP://127.0.0.1/data?key=SECRET"
                                               << "rec.dat"
                                               << "not an HTTP";
    QTest::newRow("address without host") << "http:///data?key=SECRET"
                                          << "rec.dat"
                                          << "not an HTTP";
    QTest::newRow("no file") << "http://127.0.0.1/data?key=SECRET"
                             << ""
                             << "no target file";
    QTest::newRow("missing folder") << "http://127.0.0.1/data?key=SECRET"
                                    << "missing/rec.dat"
                                    << "cannot write";
}

void DownloaderTest::rejectedInput() {
    QFETCH(QString, url);
    QFETCH(QString, file);
    QFETCH(QString, reasonPart);
    const auto before = snapshot(folder_->path());
    const TransferResult result = download(url, file.isEmpty() ? QString() : folder_->filePath(file));
    QVERIFY2(result.outcome == TransferResult::Failed, qPrintable(result.error));
    QVERIFY2(result.error.contains(reasonPart), qPrintable(result.error));
    QVERIFY2(!result.error.contains("SECRET"), qPrintable(result.error));
    QCOMPARE(snapshot(folder_->path()), before);
}

void DownloaderTest::helperProcess_data() {
    QTest::addColumn<QString>("ending"); // what ends the transfer in the middle of the answer
    QTest::addColumn<int>("outcome");    // -1: no finished() at all
    QTest::addColumn<QString>("reasonPart");

    QTest::newRow("helper killed") << "kill" << int(TransferResult::Failed) << "ended without a result";
    QTest::newRow("cancelled") << "cancel" << int(TransferResult::Cancelled) << "cancelled";
    QTest::newRow("destroyed") << "destroy" << -1 << "";
}

// The helper carries the key only where no other user can read it, and whatever ends the transfer
// leaves no process, no zombie, no open file and no file behind.
void DownloaderTest::helperProcess() {
    QFETCH(QString, ending);
    QFETCH(int, outcome);
    QFETCH(QString, reasonPart);
    ScriptedReply held = trickle("first half, ", 0, 0, false);
    held.end = ScriptedReply::End::Hold;
    plain_->route("/data", held);
    const auto before = snapshot(folder_->path());
    auto transfer =
        std::make_unique<Transfer>(QUrl(plain_->url("/data?key=SECRET")), target_, limits(20000, 60000));
    QSignalSpy progress(transfer.get(), &Transfer::progress);
    QSignalSpy finished(transfer.get(), &Transfer::finished);
    transfer->start();
    QVERIFY(progress.wait(10000));

    QVERIFY(!anyCommandLineHolds("SECRET"));
    const QList<pid_t> helpers = helpersOfOurs();
    QCOMPARE(helpers.size(), 1);
    if (ending == u"kill") {
        QCOMPARE(::kill(helpers.first(), SIGKILL), 0);
    } else if (ending == u"cancel") {
        transfer->cancel();
    } else {
        transfer.reset();
        // Reaped by the time the destructor returns.
        QCOMPARE(helpersOfOurs(), QList<pid_t>());
        QCOMPARE(openFilesIn(folder_->path()), QStringList());
        QCOMPARE(snapshot(folder_->path()), before);
        QTest::qWait(100);
        QCOMPARE(finished.size(), 0);
        return;
    }
    QVERIFY(finished.wait(10000));
    const auto result = finished.first().first().value<TransferResult>();
    QCOMPARE(int(result.outcome), outcome);
    QVERIFY2(result.error.contains(reasonPart), qPrintable(result.error));
    QVERIFY2(!result.error.contains("SECRET"), qPrintable(result.error));
    QCOMPARE(helpersOfOurs(), QList<pid_t>());
    QCOMPARE(openFilesIn(folder_->path()), QStringList());
    QCOMPARE(snapshot(folder_->path()), before);
}

void DownloaderTest::brokenHelper_data() {
    QTest::addColumn<QByteArray>("helper"); // the program put in the helper's place; empty: none
    QTest::addColumn<bool>("executable");
    QTest::addColumn<QString>("reasonPart");

    // Each reads its request first, as the real one does.
    const QByteArray script = "#!/bin/sh\ncat >/dev/null\n";
    QTest::newRow("missing") << QByteArray() << false << "missing or cannot be run";
    QTest::newRow("not executable") << script + "echo 'done 0'\n" << false << "missing or cannot be run";
    QTest::newRow("garbage") << script + "echo 'hello there'\nsleep 60\n" << true << "report it should not";
    QTest::newRow("endless line") << script + "yes x | tr -d '\\n'\n" << true << "report it should not";
    QTest::newRow("report after the result") << script + "echo 'failed no'\necho 'progress 1 0'\n"
                                             << true << "report it should not";
    QTest::newRow("progress over the cap") << script + "echo 'progress 67108865 0'\nsleep 60\n"
                                           << true << "report it should not";
    QTest::newRow("ends without a result") << script + "echo 'progress 5 10'\n" << true << "without a result";
    QTest::newRow("dies after its result") << script + "echo 'done 0'\nkill -9 $$\n"
                                           << true << "without a result";
    QTest::newRow("claims bytes it did not write") << script + "echo 'done 12'\n"
                                                   << true << "does not hold what it reported";
}

// The helper is only ever looked for beside the program, so a copy of this test runs from a
// folder that holds the broken one; that copy runs the row's download and must see it fail.
void DownloaderTest::brokenHelper() {
    QFETCH(QByteArray, helper);
    QFETCH(bool, executable);
    QFETCH(QString, reasonPart);
    if (qEnvironmentVariableIsSet("DOWNLOADER_TEST_COPY")) {
        plain_->route("/data", ScriptedReply::ok("fresh answer\n"));
        expectFailure(plain_->url("/data?key=SECRET"), reasonPart);
        return;
    }
    QTemporaryDir program;
    QVERIFY(program.isValid());
    const QString copy = program.filePath(QStringLiteral("tst_downloader"));
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
    if (!helper.isEmpty()) {
        const QString fake = program.filePath(QStringLiteral("fetch"));
        writeFile(fake, helper);
        QFileDevice::Permissions mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        if (executable)
            mode |= QFileDevice::ExeOwner;
        QVERIFY(QFile::setPermissions(fake, mode));
    }
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DOWNLOADER_TEST_COPY"), QStringLiteral("1"));
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(copy, {QStringLiteral("brokenHelper:%1").arg(QString::fromUtf8(QTest::currentDataTag()))});
    QVERIFY(run.waitForFinished(120000));
    const QByteArray output = run.readAll();
    QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, output.constData());
    QVERIFY2(output.contains("PASS   : DownloaderTest::brokenHelper("), output.constData());
}

void DownloaderTest::redactedUrl_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");

    QTest::newRow("query") << "https://api.example.com/textserver.php?username=u&key=SECRET"
                           << "https://api.example.com/textserver.php";
    QTest::newRow("user info and port") << "http://user:SECRET@127.0.0.1:8080/a/b.7z?rand=1"
                                        << "http://127.0.0.1:8080/a/b.7z";
}

void DownloaderTest::redactedUrl() {
    QFETCH(QString, url);
    QFETCH(QString, expected);
    QCOMPARE(quenwick::redactedUrl(QUrl(url)), expected);
}

QTEST_GUILESS_MAIN(DownloaderTest)
#include "tst_downloader.moc"
