#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace quenwick::test {

// The demo service run as a child process on a free loopback port, for tests of any area.
// Construction blocks until the service has printed its address (or has failed to start);
// destruction ends it. All calls are synchronous and spin a local event loop.
class DemoService {
public:
    struct Reply {
        int status = 0; // HTTP status, 0 when none arrived
        QByteArray body;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QString errorString;
        QByteArray contentType;
    };

    // Extra command-line options, e.g. {"--version", "1.1", "--releases", dir}.
    explicit DemoService(const QStringList& arguments = {});
    ~DemoService();
    DemoService(const DemoService&) = delete;
    DemoService& operator=(const DemoService&) = delete;

    static QString executable();
    static constexpr const char* defaultUser = "demo";
    static constexpr const char* defaultKey = "demo-key";

    bool isRunning() const;
    QString errorString() const; // why it did not start, or why the last control call failed
    QString baseUrl() const;     // "http://127.0.0.1:PORT"
    quint16 port() const;

    // The status request as the client builds it.
    static QString statusPath(const QString& user = defaultUser, const QString& key = defaultKey);

    // Plain GET of a path (with query) on the service.
    Reply get(const QString& pathAndQuery, int timeoutMs = 15000);

    // Answers served to the next status requests, before the scenario and before any account check.
    // `steps` is one step object or an array of them, in the scenario file's step syntax.
    bool queueAnswers(const QByteArray& stepsJson);
    bool queueRawLines(const QStringList& lines);
    bool queueServiceAnswer(
        const QString& name); // username, key, missing-username, missing-key, no-targets, error
    bool clearQueue();

    bool setScenario(const QByteArray& scenarioJson); // replaces the scenario and starts at its first step
    bool setStep(int step);
    QJsonObject state(); // step, steps, polls, queued, version, largeTargets, largeLocations

    // kind: delay, stall, trickle, reset, short, status, reset-body, chunked-cut, endless, size;
    // params: ms, bytes, code, times (tools/demo-service/README.md says what each does).
    bool setFault(const QString& path, const QString& kind, const QJsonObject& params = {});
    bool clearFaults(const QString& path = {});

    bool setVersion(const QString& version);
    bool setLarge(int targets, int locations); // 0 x 0 returns to the scenario

    QStringList requestLog(); // "METHOD target" per request, the key masked; control requests left out
    bool clearLog();

    QByteArray serviceOutput() const; // what the service wrote to stderr so far

private:
    bool control(const QByteArray& verb, const QString& path, const QByteArray& body = {},
                 QByteArray* answer = nullptr);

    QTemporaryDir dir_;
    QProcess process_;
    QString baseUrl_;
    quint16 port_ = 0;
    QString error_;
    std::unique_ptr<QNetworkAccessManager> network_;
};

} // namespace quenwick::test
