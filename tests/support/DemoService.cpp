/*
 * Starts the demo service as a child process, learns its address from the first line it prints,
 * and then talks to it over HTTP. The constructor fills baseUrl_ and port_ only after that line
 * has parsed; on failure it leaves them empty and zero with the reason in error_, so a test checks
 * isRunning() before anything else. Ordinary requests go through get(), while the queue, scenario,
 * fault and log methods build a body or path and hand it to control(). Both wait in a local event
 * loop, so timers and signals of the caller's thread still run meanwhile.
 */
#include "tests/support/DemoService.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

namespace quenwick::test {

namespace {
constexpr int startTimeoutMs = 15000;
constexpr int stopTimeoutMs = 5000;
} // namespace

QString DemoService::executable() {
    return QStringLiteral(DEMO_SERVICE_EXECUTABLE);
}

DemoService::DemoService(const QStringList& arguments) : network_(std::make_unique<QNetworkAccessManager>()) {
    process_.setProgram(executable());
    // The service is asked for port 0, and the port it really got is read back from its first line
    // below.
    process_.setArguments(QStringList{QStringLiteral("--port"), QStringLiteral("0")} + arguments);
    // A file, not a pipe: the service's log can never block it while a test is busy elsewhere.
    process_.setStandardErrorFile(dir_.filePath(QStringLiteral("service.log")));
    process_.start();
    if (!process_.waitForStarted(startTimeoutMs)) {
        error_ = QStringLiteral("demo-service did not start: ") + process_.errorString();
        return;
    }
    // One deadline covers the whole wait, so output arriving in pieces does not restart the 15
    // seconds.
    const QDeadlineTimer deadline(startTimeoutMs);
    while (!process_.canReadLine()) {
        if (process_.state() != QProcess::Running || deadline.hasExpired() ||
            !process_.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            // The line may have arrived just as the process ended or the time ran out; a complete
            // line still counts.
            if (process_.canReadLine())
                break;
            error_ = QStringLiteral("demo-service gave no address: ") + QString::fromUtf8(serviceOutput());
            return;
        }
    }
    const QString line = QString::fromUtf8(process_.readLine()).trimmed();
    static const QRegularExpression listening(QStringLiteral("^listening on (http://\\S+:(\\d+))$"));
    const auto match = listening.match(line);
    if (!match.hasMatch()) {
        error_ = QStringLiteral("demo-service printed an unexpected first line: ") + line;
        return;
    }
    baseUrl_ = match.captured(1);
    port_ = match.captured(2).toUShort();
}

DemoService::~DemoService() {
    // Closes the client's side before the service is stopped; left to member destruction, it would
    // go only after this body had run.
    network_.reset();
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    // A service that ignores the polite request is killed after 5 seconds, so the destructor can
    // block for about 10 at worst.
    if (!process_.waitForFinished(stopTimeoutMs)) {
        process_.kill();
        process_.waitForFinished(stopTimeoutMs);
    }
}

bool DemoService::isRunning() const {
    return port_ != 0 && process_.state() == QProcess::Running;
}
QString DemoService::errorString() const {
    return error_;
}
QString DemoService::baseUrl() const {
    return baseUrl_;
}
quint16 DemoService::port() const {
    return port_;
}

QString DemoService::statusPath(const QString& user, const QString& key) {
    // The two-value arg() fills %1 and %2 together, leaving %3 for the constant, so the same user
    // and key give the same path each time.
    return QStringLiteral("/textserver.php?format=csv&target=all&location=all&method=getStatus&showids=1"
                          "&username=%1&key=%2&showsuspended=1&rand=%3")
        .arg(user, key)
        .arg(42);
}

DemoService::Reply DemoService::get(const QString& pathAndQuery, int timeoutMs) {
    Reply result;
    QNetworkRequest request(QUrl(baseUrl_ + pathAndQuery));
    // Counts time without any bytes moving, not the total: a slow but steady answer can take
    // longer than timeoutMs.
    request.setTransferTimeout(timeoutMs);
    QNetworkReply* reply = network_->get(request);
    QEventLoop loop;
    // A reply that has already finished will not signal again, hence the check before entering the
    // loop.
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    // With no HTTP answer the attribute is an invalid QVariant, which toInt() turns into 0.
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->isOpen())
        result.body = reply->readAll();
    result.error = reply->error();
    result.errorString = reply->errorString();
    result.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    reply->deleteLater();
    return result;
}

bool DemoService::control(const QByteArray& verb, const QString& path, const QByteArray& body,
                          QByteArray* answer) {
    QNetworkRequest request(QUrl(baseUrl_ + QStringLiteral("/_control/") + path));
    request.setTransferTimeout(startTimeoutMs);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply* reply = network_->sendCustomRequest(request, verb, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    // Read before the outcome is known, because a failed request's body goes into the error text
    // as well.
    const QByteArray text = reply->readAll();
    const bool ok = reply->error() == QNetworkReply::NoError;
    if (!ok)
        error_ = QStringLiteral("%1 /_control/%2: %3 %4")
                     .arg(QString::fromLatin1(verb), path, reply->errorString(),
                          QString::fromUtf8(text).trimmed());
    // Filled on failure too, so callers look at the return value first. Success leaves an earlier
    // error_ in place.
    if (answer)
        *answer = text;
    reply->deleteLater();
    return ok;
}

bool DemoService::queueAnswers(const QByteArray& stepsJson) {
    return control("POST", "next", stepsJson);
}

bool DemoService::queueRawLines(const QStringList& lines) {
    // The lines "a" and "b" are sent as {"raw":["a","b"]}, a single step.
    const QJsonObject step{{QStringLiteral("raw"), QJsonArray::fromStringList(lines)}};
    return queueAnswers(QJsonDocument(step).toJson(QJsonDocument::Compact));
}

bool DemoService::queueServiceAnswer(const QString& name) {
    const QJsonObject step{{QStringLiteral("answer"), name}};
    return queueAnswers(QJsonDocument(step).toJson(QJsonDocument::Compact));
}

bool DemoService::clearQueue() {
    return control("DELETE", "next");
}

bool DemoService::setScenario(const QByteArray& scenarioJson) {
    return control("POST", "scenario", scenarioJson);
}

bool DemoService::setStep(int step) {
    return control("POST", "state", QJsonDocument(QJsonObject{{QStringLiteral("step"), step}}).toJson());
}

QJsonObject DemoService::state() {
    QByteArray text;
    if (!control("GET", "state", {}, &text))
        return {};
    // Text that does not parse gives an empty object, the same result as a failed request.
    return QJsonDocument::fromJson(text).object();
}

bool DemoService::setFault(const QString& path, const QString& kind, const QJsonObject& params) {
    QJsonObject fault = params;
    // Set after the copy, so path and kind win over entries of the same name in params.
    fault[QStringLiteral("path")] = path;
    fault[QStringLiteral("kind")] = kind;
    return control("POST", "fault", QJsonDocument(fault).toJson(QJsonDocument::Compact));
}

bool DemoService::clearFaults(const QString& path) {
    if (path.isEmpty())
        return control("DELETE", "fault");
    // Encoding keeps the path a single query value: "/a?b=1" becomes "%2Fa%3Fb%3D1".
    return control("DELETE",
                   QStringLiteral("fault?path=") + QString::fromLatin1(QUrl::toPercentEncoding(path)));
}

bool DemoService::setVersion(const QString& version) {
    return control("POST", "version", version.toUtf8());
}

bool DemoService::setLarge(int targets, int locations) {
    const QJsonObject size{{QStringLiteral("targets"), targets}, {QStringLiteral("locations"), locations}};
    return control("POST", "large", QJsonDocument(size).toJson(QJsonDocument::Compact));
}

QStringList DemoService::requestLog() {
    QByteArray text;
    if (!control("GET", "log", {}, &text))
        return {};
    // Skipping empty parts drops the one after a final newline: "A\nB\n" gives two entries.
    return QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool DemoService::clearLog() {
    return control("DELETE", "log");
}

QByteArray DemoService::serviceOutput() const {
    // Opened afresh on each call, so it also works while the service is still writing; a log that
    // cannot be opened reads as empty.
    QFile log(dir_.filePath(QStringLiteral("service.log")));
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

} // namespace quenwick::test
