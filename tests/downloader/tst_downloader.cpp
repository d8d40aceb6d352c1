#include "DemoService.h"
#include "Downloader.h"
#include "TestServers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <stdexcept>

using quenwick::DownloadError;
using quenwick::DownloadLimits;
using quenwick::downloadToFile;

Q_DECLARE_METATYPE(ScriptedReply)

namespace {

const QByteArray oldAnswer = "old answer\n";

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

} // namespace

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
    void proxyFromTheEnvironment();
    void progressValues_data();
    void progressValues();
    void cancel_data();
    void cancel();
    void nestedDownloadIntoTheSameFile();
    void rejectedInput_data();
    void rejectedInput();
    void redactedUrl_data();
    void redactedUrl();
    // Last: QCoreApplication::exit() leaves this thread unable to run event loops afterwards.
    void applicationExitEndsTheTransfer();

private:
    // Runs a download that must fail; checks the message and that the folder is as it was.
    void expectFailure(const QString& url, const QString& reasonPart, const DownloadLimits& limits = {},
                       const quenwick::DownloadProgress& progress = {});

    std::unique_ptr<quenwick::test::DemoService> demo_;
    QTemporaryDir certificates_;
    QList<QSslCertificate> trusted_;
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
    trusted_ = QSslCertificate::fromPath(certificates_.filePath("cert.pem"));
    QCOMPARE(trusted_.size(), 1);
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

void DownloaderTest::expectFailure(const QString& url, const QString& reasonPart,
                                   const DownloadLimits& limits, const quenwick::DownloadProgress& progress) {
    const auto before = snapshot(folder_->path());
    try {
        downloadToFile(QUrl(url), target_, progress, limits);
        QFAIL("the download succeeded");
    } catch (const DownloadError& error) {
        const QString message = error.message();
        const QString prefix =
            QStringLiteral("Download of %1 failed: ").arg(QUrl(url).toString(QUrl::RemoveQuery));
        QVERIFY2(message.startsWith(prefix), qPrintable(message));
        QVERIFY2(message.contains(reasonPart, Qt::CaseInsensitive), qPrintable(message));
        QVERIFY2(!message.contains("SECRET"), qPrintable(message));
    }
    QCOMPARE(snapshot(folder_->path()), before);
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
        downloadToFile(QUrl(plain_->url("/final")), target_);
        QCOMPARE(readFile(target_), QByteArray("redirected answer\n"));
        return;
    }
    downloadToFile(QUrl(url), target_, {}, given);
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
    downloadToFile(QUrl(url), target_, {}, given);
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
        trusting.extraCaCertificates = trusted_;

    const QString url = server.url(path + "?key=SECRET");
    if (!succeeds) {
        expectFailure(url, reasonPart, trusting);
        DownloadLimits trusted = trusting;
        trusted.extraCaCertificates = trusted_;
        downloadToFile(QUrl(server.url("/ok")), target_, {}, trusted);
        QCOMPARE(readFile(target_), QByteArray(TlsServer::body));
        return;
    }
    downloadToFile(QUrl(url), target_, {}, trusting);
    QCOMPARE(readFile(target_), QByteArray(TlsServer::body));
}

void DownloaderTest::proxyFromTheEnvironment() {
    // The proxy is asked for the whole address; the host need not resolve.
    plain_->route("http://proxied.invalid/data", ScriptedReply::ok("through the proxy\n"));
    const QByteArray proxy = plain_->url({}).toUtf8();
    qputenv("http_proxy", proxy);
    qunsetenv("no_proxy");
    qunsetenv("NO_PROXY");
    const auto restore = qScopeGuard([] { qunsetenv("http_proxy"); });
    downloadToFile(QUrl("http://proxied.invalid/data"), target_);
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
    downloadToFile(QUrl(plain_->url("/data")), target_, [&](qint64 received, qint64 total) {
        calls.append({received, total});
        return false;
    });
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
    QTest::addColumn<bool>("throws");

    QTest::newRow("callback answers cancel") << false;
    QTest::newRow("callback throws") << true;
}

void DownloaderTest::cancel() {
    QFETCH(bool, throws);
    plain_->route("/data", trickle(QByteArray(1000, 'c'), 100, 30, false));
    const auto progress = [throws](qint64 received, qint64) {
        if (throws && received > 0)
            throw std::logic_error("from the callback");
        return received > 0;
    };
    if (!throws) {
        expectFailure(plain_->url("/data?key=SECRET"), "cancelled", {}, progress);
        return;
    }
    const auto before = snapshot(folder_->path());
    QVERIFY_THROWS_EXCEPTION(std::logic_error, downloadToFile(QUrl(plain_->url("/data")), target_, progress));
    QCOMPARE(snapshot(folder_->path()), before);
}

void DownloaderTest::nestedDownloadIntoTheSameFile() {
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
    downloadToFile(QUrl(plain_->url("/slow")), target_, [&](qint64 received, qint64) {
        deepest = std::max(deepest, ++depth);
        if (received > 0 && seenByInner.isEmpty()) {
            downloadToFile(QUrl(plain_->url("/data")), target_);
            seenByInner = readFile(target_);
        }
        --depth;
        return false;
    });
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
    try {
        downloadToFile(QUrl(url), file.isEmpty() ? QString() : folder_->filePath(file));
        QFAIL("the download succeeded");
    } catch (const DownloadError& error) {
        QVERIFY2(error.message().contains(reasonPart), qPrintable(error.message()));
        QVERIFY2(!error.message().contains("SECRET"), qPrintable(error.message()));
    }
    QCOMPARE(snapshot(folder_->path()), before);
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

void DownloaderTest::applicationExitEndsTheTransfer() {
    // A body without length that stops half-way: only the exit can end it, and it must not be kept.
    ScriptedReply half = trickle("first half, ", 0, 0, false);
    half.end = ScriptedReply::End::Hold;
    plain_->route("/data", half);
    QTimer::singleShot(300, [] { QCoreApplication::exit(0); });
    expectFailure(plain_->url("/data?key=SECRET"), "program is closing", limits(20000, 60000));
}

QTEST_GUILESS_MAIN(DownloaderTest)
#include "tst_downloader.moc"
