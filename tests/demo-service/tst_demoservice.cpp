/*
 * Checks the demo service from outside: its text answers, control calls, pages, downloads,
 * deliberate network faults, log and process exit. Most tests share one service started in
 * initTestCase(), whose scenario, queue, version and faults outlast a test, so a test loads the
 * scenario it relies on and uses up or clears its faults. Tests that need start options, a first
 * step or a log of their own start another instance. Where an HTTP client would hide what is on
 * the wire, a plain socket reads the bytes and notes how the connection ended.
 */
#include "tests/support/DemoService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

using quenwick::test::DemoService;

namespace {

// The client's reading of a line: which refusal it is, tested in the client's order.
int refusalCode(const QString& line) {
    // The first match wins, so a line that names both the username and the key counts as 2.
    // Matching is case-sensitive: "Keyboard" does not count as "key".
    if (line.contains(QLatin1String("username")))
        return 2;
    if (line.contains(QLatin1String("key")))
        return 3;
    // Two different wordings stand for the same refusal.
    if (line.contains(QLatin1String("not specified")) || line.contains(QLatin1String("targets found")))
        return 4;
    if (line.contains(QLatin1String("Error")))
        return 5;
    // Also the result for an empty line, so value(0) on an empty body reads as "no refusal" and a
    // test that expects a refusal fails cleanly.
    return 0;
}

// The service ends each line with CRLF, so splitting "a\r\nb\r\n" gives "a", "b" and an empty
// piece, which is dropped. An empty body gives an empty list. Just one empty piece goes, so a
// blank line sent on purpose is still there.
QStringList linesOf(const QByteArray& body) {
    QStringList lines = QString::fromUtf8(body).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Rows keyed by "id@location" with their state column.
QMap<QString, QString> statesOf(const QByteArray& body) {
    QMap<QString, QString> states;
    for (const QString& line : linesOf(body)) {
        // Quotes are not honoured here. A row whose label holds a semicolon, such as "Semi;colon",
        // splits into ten pieces and is left out by the size test, as are rows sent without ids.
        const QStringList f = line.split(QLatin1Char(';'));
        if (f.size() == 9)
            states.insert(f[0] + QLatin1Char('@') + f[2], f[5]);
    }
    return states;
}

// Summary of one target as the tray would see it.
QString targetState(const QMap<QString, QString>& states, const QString& id) {
    // Tallies the locations of one target: none down is "ok", all down is "down", a mix is
    // "warning". Whatever is not DOWN counts as up, including Suspended.
    int up = 0;
    int down = 0;
    for (auto it = states.begin(); it != states.end(); ++it) {
        // The '@' belongs to the prefix; without it, id 7 would also match the rows of 70 or 712.
        if (!it.key().startsWith(id + QLatin1Char('@')))
            continue;
        (it.value() == QLatin1String("DOWN") ? down : up)++;
    }
    // A target without rows also ends up here, so "ok" alone does not prove that the target was in
    // the answer.
    if (down == 0)
        return QStringLiteral("ok");
    return up == 0 ? QStringLiteral("down") : QStringLiteral("warning");
}

// A plain socket that sends one request and reads until the peer ends the connection.
struct RawExchange {
    // Head and body together, exactly as they came off the wire, including what arrived before a
    // failing read.
    QByteArray received;
    int endErrno = 0; // errno of the failing read, 0 for an orderly close
};

// Stops reading once more than `readLimit` bytes arrived (0: read to the end).
RawExchange rawRequest(quint16 port, const QByteArray& path, qsizetype readLimit = 0) {
    RawExchange result;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Limits each read to 20 seconds, so a connection that is never closed shows up as an error in
    // endErrno instead of hanging the test run.
    const timeval timeout{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // Saved before close(), which may overwrite errno.
        result.endErrno = errno;
        ::close(fd);
        return result;
    }
    // The path goes out untouched, with no normalising or encoding. "Connection: close" asks the
    // service to hang up after the answer, which is what ends the read loop. MSG_NOSIGNAL keeps a
    // connection reset by the service from killing the test with SIGPIPE.
    const QByteArray request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    (void)!::send(fd, request.constData(), static_cast<size_t>(request.size()), MSG_NOSIGNAL);
    char buf[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n > 0) {
            result.received.append(buf, n);
            // Leaving here keeps endErrno at 0 although the peer has not closed, so a caller that
            // sets a limit must not read it as an orderly end.
            if (readLimit > 0 && result.received.size() > readLimit)
                break;
            continue;
        }
        // recv() returns 0 when the peer closed in order and a negative value on failure, for
        // instance ECONNRESET after a reset.
        result.endErrno = n < 0 ? errno : 0;
        break;
    }
    ::close(fd);
    return result;
}

// Target 7 runs in Rome and Oslo, target 8 in Oslo alone, and 9 is suspended. Over the three steps
// 7 is first up, then down in Rome, then down everywhere together with 8. The labels carry markup,
// quotes and a semicolon to test HTML escaping and CSV quoting.
const QByteArray smallScenario =
    "{\n"
    "  \"user\": \"ann\", \"key\": \"s3cret\", \"loop\": false,\n"
    "  \"locations\": [\"Rome\", \"Oslo\"],\n"
    "  \"targets\": [\n"
    "    {\"id\": 7, \"label\": \"Shop <b>\\\"A&B\\\"</b>\", \"host\": \"a.example\"},\n"
    "    {\"id\": 8, \"label\": \"Semi;colon\", \"locations\": [\"Oslo\"]},\n"
    "    {\"id\": 9, \"label\": \"Paused\", \"suspended\": true}\n"
    "  ],\n"
    "  \"steps\": [{}, {\"down\": [\"7@Rome\"]}, {\"down\": [\"7\", \"8\"]}]\n"
    "}";

} // namespace

// Qt Test runs the slots in the order they are declared, and serviceAnswers() depends on that: it
// logs in with the default account, which the shared service loses as soon as a later test loads
// smallScenario.
class TestDemoService : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void serviceAnswers_data();
    void serviceAnswers();
    void rowOptions_data();
    void rowOptions();
    void builtInScenarioMoves();
    void scenarioFromControl();
    void queuedAnswersComeFirst();
    void controlRefusesBadInput_data();
    void controlRefusesBadInput();
    void version();
    void pages_data();
    void pages();
    void releases_data();
    void releases();
    void faultDelay();
    void faultStall();
    void faultTrickle();
    void faultReset();
    void faultShortBody();
    void faultFraming_data();
    void faultFraming();
    void faultStatus_data();
    void faultStatus();
    void faultsFollowPathAndCount();
    void largeAnswer();
    void keyNeverLogged_data();
    void keyNeverLogged();
    void commandLineErrors_data();
    void commandLineErrors();
    void endsOnSignal_data();
    void endsOnSignal();

private:
    // Created in initTestCase() and kept for the whole run. If that function fails, Qt Test runs
    // none of the test functions, so service() does not meet a null pointer there.
    std::unique_ptr<DemoService> service_;
    DemoService& service() { return *service_; }
};

void TestDemoService::initTestCase() {
    service_ = std::make_unique<DemoService>();
    QVERIFY2(service_->isRunning(), qPrintable(service_->errorString()));
    // rawRequest() connects to the IPv4 loopback address with just a port, so the shared service
    // has to listen there.
    QVERIFY(service_->baseUrl().startsWith(QLatin1String("http://127.0.0.1:")));
}

void TestDemoService::serviceAnswers_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("queued"); // a named answer queued ahead, or empty
    QTest::addColumn<int>("code");       // refusal the client reads, 0 for rows

    QTest::newRow("account") << "demo"
                             << "demo-key"
                             << "" << 0;
    QTest::newRow("wrong user") << "eve"
                                << "demo-key"
                                << "" << 2;
    // The username is judged first, so with both wrong the refusal is about the user.
    QTest::newRow("wrong user and key") << "eve"
                                        << "nope"
                                        << "" << 2;
    QTest::newRow("empty user") << ""
                                << "demo-key"
                                << "" << 2;
    QTest::newRow("wrong key") << "demo"
                               << "nope"
                               << "" << 3;
    QTest::newRow("empty key") << "demo"
                               << ""
                               << "" << 3;
    QTest::newRow("key is case-sensitive") << "demo"
                                           << "DEMO-KEY"
                                           << "" << 3;
    // The credentials are right in this row and the next; the refusal comes from the queued
    // answer.
    QTest::newRow("no targets") << "demo"
                                << "demo-key"
                                << "no-targets" << 4;
    QTest::newRow("server failure") << "demo"
                                    << "demo-key"
                                    << "error" << 5;
}

void TestDemoService::serviceAnswers() {
    QFETCH(QString, user);
    QFETCH(QString, key);
    QFETCH(QString, queued);
    QFETCH(int, code);
    // Queued before the request, because the next status request takes it in place of the
    // scenario's rows.
    if (!queued.isEmpty())
        QVERIFY2(service().queueServiceAnswer(queued), qPrintable(service().errorString()));

    // Refusals also arrive with status 200. The client can tell them from rows by the text alone,
    // hence refusalCode().
    const DemoService::Reply reply = service().get(DemoService::statusPath(user, key));
    QCOMPARE(reply.status, 200);
    QVERIFY(reply.contentType.startsWith("text/plain"));
    const QStringList lines = linesOf(reply.body);
    QVERIFY(!lines.isEmpty());
    // A refusal is exactly one line, with no rows beside it.
    if (code != 0) {
        QCOMPARE(lines.size(), 1);
        QCOMPARE(refusalCode(lines.first()), code);
        return;
    }
    // Labels and status texts must not contain the refusal words, or the client would take a good
    // row for a refusal.
    for (const QString& line : lines)
        QCOMPARE(refusalCode(line), 0);
}

void TestDemoService::rowOptions_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("fields");
    QTest::addColumn<bool>("suspendedShown");

    const QString base = QStringLiteral("/textserver.php?format=csv&target=all&location=all&method=getStatus"
                                        "&username=ann&key=s3cret");
    // The id column makes the difference between nine and eight fields.
    QTest::newRow("ids, suspended") << base + "&showids=1&showsuspended=1" << 9 << true;
    QTest::newRow("ids only") << base + "&showids=1" << 9 << false;
    QTest::newRow("suspended only") << base + "&showsuspended=1" << 8 << true;
    // Spelling out 0 must do the same as leaving the parameter out, as the two rows above do.
    QTest::newRow("neither") << base + "&showids=0&showsuspended=0" << 8 << false;
}

void TestDemoService::rowOptions() {
    QFETCH(QString, query);
    QFETCH(int, fields);
    QFETCH(bool, suspendedShown);
    // Loaded again for each row, so that each one starts from the same scenario.
    QVERIFY(service().setScenario(smallScenario));

    const QStringList lines = linesOf(service().get(query).body);
    QVERIFY(!lines.isEmpty());
    bool sawSuspended = false;
    for (const QString& line : lines) {
        // The label with a semicolon goes out quoted; count fields outside quotes.
        int count = 1;
        // Flipped at each quote. A doubled quote inside a quoted field flips it twice and so
        // leaves it as it was.
        bool quoted = false;
        for (QChar c : line) {
            if (c == QLatin1Char('"'))
                quoted = !quoted;
            else if (c == QLatin1Char(';') && !quoted)
                ++count;
        }
        QCOMPARE(count, fields);
        // The separators on both sides make this match the whole state column and not a word
        // inside a label.
        sawSuspended |= line.contains(QLatin1String(";Suspended;"));
    }
    QCOMPARE(sawSuspended, suspendedShown);
    // Target 8 has one location, so its row is known in full up to this point; with ids shown,
    // "8;" comes before the label.
    const QString quoted = QStringLiteral("\"Semi;colon\";Oslo;");
    QVERIFY(std::any_of(lines.begin(), lines.end(), [&](const QString& line) {
        return line.startsWith(fields == 9 ? QStringLiteral("8;") + quoted : quoted);
    }));
}

void TestDemoService::builtInScenarioMoves() {
    // The shared service may have moved on or hold another scenario, while this test has to see
    // each step from the beginning.
    DemoService fresh; // the built-in scenario from its first step
    QVERIFY2(fresh.isRunning(), qPrintable(fresh.errorString()));
    const int steps = fresh.state().value(QStringLiteral("steps")).toInt();
    QVERIFY(steps >= 4);

    QStringList checkout;
    QStringList blog;
    QSet<QString> states;
    // Each status request moves the scenario on by one step, so one poll more than there are steps
    // reaches the first step again. The last comparison in this function needs that extra poll.
    for (int poll = 0; poll < steps + 1; ++poll) {
        const QByteArray body = fresh.get(DemoService::statusPath()).body;
        const QStringList lines = linesOf(body);
        QSet<QString> ids;
        QSet<QString> locations;
        QString previousId;
        QSet<QString> finishedIds;
        int suspended = 0;
        for (const QString& line : lines) {
            QCOMPARE(refusalCode(line), 0);
            const QStringList f = line.split(QLatin1Char(';'));
            // The plain split must give nine pieces, so this also fails if a label of the built-in
            // scenario gains a semicolon.
            QCOMPARE(f.size(), 9);
            QVERIFY2(!finishedIds.contains(f[0]), "rows of one target must follow each other");
            // When the id changes, the one before it is closed and may not come back. Ids in the
            // order 1, 1, 2, 1 fail at the fourth row.
            if (f[0] != previousId && !previousId.isEmpty())
                finishedIds.insert(previousId);
            previousId = f[0];
            ids.insert(f[0]);
            locations.insert(f[2]);
            QVERIFY(f[5] == QLatin1String("UP") || f[5] == QLatin1String("DOWN") ||
                    f[5] == QLatin1String("Suspended"));
            // A suspended target can have a row for each location. Counting the Amsterdam rows
            // alone turns that into a count of suspended targets there, which must be one at each
            // step.
            if (f[5] == QLatin1String("Suspended"))
                suspended += f[2] == QLatin1String("Amsterdam");
        }
        QVERIFY(ids.size() >= 10);
        QVERIFY(locations.size() >= 4);
        QCOMPARE(suspended, 1);
        const auto s = statesOf(body);
        // One entry per poll, so the two lists read as the history of targets 1002 and 1004 over
        // the steps.
        checkout << targetState(s, QStringLiteral("1002"));
        blog << targetState(s, QStringLiteral("1004"));
        for (const QString& id : ids)
            states.insert(targetState(s, id));
    }
    // One location goes down, then all of them, then it recovers; another target flaps.
    const int warning = checkout.indexOf(QStringLiteral("warning"));
    QVERIFY2(warning >= 0, qPrintable(checkout.join(',')));
    // The search starts at the warning, so a "down" that came before it does not count. The search
    // for the recovery starts at the outage in the same way.
    const int down = checkout.indexOf(QStringLiteral("down"), warning);
    QVERIFY2(down > warning, qPrintable(checkout.join(',')));
    QVERIFY2(checkout.indexOf(QStringLiteral("ok"), down) > down, qPrintable(checkout.join(',')));
    // Counts the changes between neighbouring polls: ok, warning, ok, warning would be three
    // flips.
    int flips = 0;
    for (int i = 1; i < blog.size(); ++i)
        flips += blog[i] != blog[i - 1];
    QVERIFY2(flips >= 3, qPrintable(blog.join(',')));
    // The scenario starts over after its last step.
    QCOMPARE(checkout.last(), checkout.first());
}

void TestDemoService::scenarioFromControl() {
    QVERIFY(service().setScenario(smallScenario));
    // The scenario's own account replaces the default one.
    QCOMPARE(refusalCode(linesOf(service().get(DemoService::statusPath()).body).value(0)), 2);
    const QString path = DemoService::statusPath(QStringLiteral("ann"), QStringLiteral("s3cret"));

    QStringList seen;
    // Five polls over three steps. Target 7 has both locations up, then Rome down, then both down,
    // and the last two polls repeat the third step.
    for (int poll = 0; poll < 5; ++poll)
        seen << targetState(statesOf(service().get(path).body), QStringLiteral("7"));
    // Without "loop" the last step stays.
    QCOMPARE(seen, (QStringList{"ok", "warning", "down", "down", "down"}));

    // Steps count from 0, so 1 is the step with Rome down. Serving it moves the position on, which
    // is why the state then reports 2.
    QVERIFY(service().setStep(1));
    QCOMPARE(targetState(statesOf(service().get(path).body), QStringLiteral("7")), QStringLiteral("warning"));
    QCOMPARE(service().state().value(QStringLiteral("step")).toInt(), 2);
}

void TestDemoService::queuedAnswersComeFirst() {
    QVERIFY(service().setScenario(smallScenario));
    // Lines a client may stumble over: a quoted label with a semicolon, a row with six fields,
    // words close to the refusal texts, and a blank line.
    const QStringList odd{"1;\"quoted; label\";Rome;x;x;UP;x;x;fine", "2;short;Rome;x;x;UP",
                          "3;Keyboard shop;Rome;x;x;UP;x;x;Error rate 0 %", ""};
    QVERIFY(service().queueRawLines(odd));
    QVERIFY(service().queueAnswers("[{\"raw\": []}, {\"answer\": \"key\"}]"));
    // The four raw lines are one queued answer, and the JSON array adds two more.
    QCOMPARE(service().state().value(QStringLiteral("queued")).toInt(), 3);

    // Served as they are, whatever the credentials, then the scenario resumes at its first step.
    QCOMPARE(service().get(DemoService::statusPath(QStringLiteral("x"), QStringLiteral("y"))).body,
             odd.join(QStringLiteral("\r\n")).toUtf8() + "\r\n");
    // An empty raw list is an answer with no bytes at all, not even a line end.
    QCOMPARE(service().get(DemoService::statusPath()).body, QByteArray());
    // Under this scenario the default account would be refused for its username, code 2. Getting 3
    // proves that the queued answer was served.
    QCOMPARE(refusalCode(linesOf(service().get(DemoService::statusPath()).body).value(0)), 3);
    const QByteArray resumed =
        service().get(DemoService::statusPath(QStringLiteral("ann"), QStringLiteral("s3cret"))).body;
    // Both locations are up, as in the first step, so the three queued answers did not move the
    // scenario on.
    QCOMPARE(targetState(statesOf(resumed), QStringLiteral("7")), QStringLiteral("ok"));

    // Queued just to be thrown away, which shows that clearQueue() drops an answer that was not
    // fetched. It also leaves the shared service with an empty queue.
    QVERIFY(service().queueServiceAnswer(QStringLiteral("error")));
    QVERIFY(service().clearQueue());
    QCOMPARE(service().state().value(QStringLiteral("queued")).toInt(), 0);
}

// The message column holds a fragment of the expected error, which ties each row to its own reason
// for being refused.
void TestDemoService::controlRefusesBadInput_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");

    QTest::newRow("scenario not JSON")
        << "scenario" << QByteArray("{\"targets\": [") << QString("not valid JSON");
    // The member is "target" where the format has "targets"; a misspelt name must be reported and
    // not silently skipped.
    QTest::newRow("scenario unknown member")
        << "scenario" << QByteArray("{\"target\": []}") << QString("unknown member");
    QTest::newRow("scenario duplicate id")
        << "scenario"
        << QByteArray(
               "{\"locations\":[\"A\"],\"targets\":[{\"id\":1,\"label\":\"a\"},{\"id\":1,\"label\":\"b\"}]}")
        << QString("used twice");
    QTest::newRow("scenario step names unknown target")
        << "scenario"
        << QByteArray("{\"locations\":[\"A\"],\"targets\":[{\"id\":1,\"label\":\"a\"}],\"steps\":[{\"down\":["
                      "\"2\"]}]}")
        << QString("lacks");
    // Neither the scenario nor the target itself lists a location, so the target could not produce
    // a row.
    QTest::newRow("scenario target without location")
        << "scenario" << QByteArray("{\"targets\":[{\"id\":1,\"label\":\"a\"}]}") << QString("no location");
    QTest::newRow("step two kinds") << "next" << QByteArray("{\"raw\": [], \"answer\": \"key\"}")
                                    << QString("only one of");
    QTest::newRow("step unknown answer")
        << "next" << QByteArray("{\"answer\": \"teapot\"}") << QString("unknown answer");
    // smallScenario has three steps, so 99 is far outside.
    QTest::newRow("step out of range") << "step" << QByteArray("99") << QString("step number");
    QTest::newRow("fault unknown kind") << "fault" << QByteArray("explode") << QString("kind");
    QTest::newRow("large too many locations") << "large" << QByteArray("1000") << QString("0 to 100");
}

void TestDemoService::controlRefusesBadInput() {
    QFETCH(QString, what);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    // Gives the checks at the end a known state to compare with: three steps and nothing queued.
    QVERIFY(service().setScenario(smallScenario));
    // Starts as true so that a row whose "what" matches no branch fails instead of passing
    // untested.
    bool accepted = true;
    if (what == QLatin1String("scenario"))
        accepted = service().setScenario(body);
    else if (what == QLatin1String("next"))
        accepted = service().queueAnswers(body);
    else if (what == QLatin1String("step"))
        accepted = service().setStep(body.toInt());
    else if (what == QLatin1String("fault"))
        accepted = service().setFault(QStringLiteral("/"), QString::fromLatin1(body));
    else if (what == QLatin1String("large"))
        accepted = service().setLarge(10, body.toInt());
    QVERIFY(!accepted);
    QVERIFY2(service().errorString().contains(QLatin1String("Bad Request")),
             qPrintable(service().errorString()));
    QVERIFY2(service().errorString().contains(message), qPrintable(service().errorString()));
    // What was there before still serves.
    QCOMPARE(service().state().value(QStringLiteral("queued")).toInt(), 0);
    QCOMPARE(service().state().value(QStringLiteral("steps")).toInt(), 3);
}

void TestDemoService::version() {
    // With the "ver" parameter this address gives the bare version; without it, pages_data()
    // expects release notes from the same address.
    QCOMPARE(service().get(QStringLiteral("/help/windows.quenwick.html?ver=1.0")).body,
             QByteArray("1.0\r\n"));
    QVERIFY(service().setVersion(QStringLiteral("1.1")));
    const DemoService::Reply reply = service().get(QStringLiteral("/help/windows.quenwick.html?ver=1.0"));
    // The first line alone is compared, so more text may follow when a newer version is announced.
    QCOMPARE(linesOf(reply.body).value(0), QStringLiteral("1.1"));
    // Put back because the service is shared and this setting would outlast the test.
    QVERIFY(service().setVersion(QStringLiteral("1.0")));

    // The start option sets the same value as setVersion(), and both platform pages have to report
    // it.
    DemoService other({QStringLiteral("--version"), QStringLiteral("2.3")});
    QVERIFY2(other.isRunning(), qPrintable(other.errorString()));
    QCOMPARE(other.get(QStringLiteral("/help/windows.quenwick.html?ver=1.0")).body, QByteArray("2.3\r\n"));
    QCOMPARE(other.get(QStringLiteral("/help/linux.quenwick.html?ver=1.0")).body, QByteArray("2.3\r\n"));
}

void TestDemoService::pages_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("contains");
    QTest::addColumn<QString>("absent");

    QTest::newRow("home") << "/" << 200 << "Zarnell"
                          << "";
    QTest::newRow("register") << "/register.php?qz" << 200 << "account"
                              << "";
    QTest::newRow("contact") << "/contact/" << 200 << "Contact"
                             << "";
    // The page needs the account to name the user, which is why pages() starts its service with
    // --user and --key.
    QTest::newRow("key page names the user, not the key") << "/utilities/account.key.php" << 200 << "ann"
                                                          << "s3cret";
    QTest::newRow("release notes") << "/help/windows.quenwick.html" << 200 << "release notes"
                                   << "";
    QTest::newRow("release notes, Linux") << "/help/linux.quenwick.html" << 200 << "release notes"
                                          << "";
    // The label of target 7 contains markup, so the page must show it escaped and must not contain
    // the raw form.
    QTest::newRow("details escaped") << "/targets/details.php?id=7" << 200
                                     << "Shop &lt;b&gt;&quot;A&amp;B&quot;&lt;/b&gt;"
                                     << "<b>\"A&B\"";
    // No status request comes before the page, so the scenario is still at its first step, where
    // Rome is up.
    QTest::newRow("details state") << "/targets/details.php?id=7" << 200 << "<td>Rome</td><td>UP</td>"
                                   << "";
    QTest::newRow("details unknown id") << "/targets/details.php?id=12345" << 404 << "No target"
                                        << "";
    // The id is decoded before it is judged, and the error page repeats it. The repeated text has
    // to be escaped as well.
    QTest::newRow("details id not a number")
        << "/targets/details.php?id=%3Cscript%3E" << 400 << "&lt;script&gt;"
        << "<script>";
    QTest::newRow("unknown path") << "/nothing/here" << 404 << ""
                                  << "";
}

void TestDemoService::pages() {
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QString, contains);
    QFETCH(QString, absent);
    // A new instance for each row, so the pages show the first step and the account given here.
    DemoService own(
        {QStringLiteral("--user"), QStringLiteral("ann"), QStringLiteral("--key"), QStringLiteral("s3cret")});
    QVERIFY(own.setScenario(smallScenario));

    const DemoService::Reply reply = own.get(path);
    QCOMPARE(reply.status, status);
    const QString body = QString::fromUtf8(reply.body);
    QVERIFY2(body.contains(contains), qPrintable(body));
    // Each text contains the empty string, so without this guard a row that excludes nothing would
    // fail.
    if (!absent.isEmpty())
        QVERIFY2(!body.contains(absent), qPrintable(body));
}

void TestDemoService::releases_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    for (const QString& folder : {QStringLiteral("/windows/"), QStringLiteral("/linux/")}) {
        // The folder is part of the row name, which keeps the names apart when the same rows are
        // added for both platforms.
        const auto row = [&folder](const char* name) -> QTestData& {
            return QTest::addRow("%s%s", qPrintable(folder), name);
        };
        // The query after the file name must not take part in the lookup.
        row("archive") << folder << folder + "tolvane_1.1.7z?rand=17" << 200
                       << QByteArray("7z\xBC\xAF\x27\x1C archive");
        row("signature") << folder << folder + "tolvane_1.1.7z.minisig" << 200
                         << QByteArray("untrusted comment: x\n");
        row("missing version") << folder << folder + "tolvane_9.9.7z" << 404 << QByteArray();
        row("other name") << folder << folder + "secret.txt" << 404 << QByteArray();
        // Decodes to "tolvane_../../outside.7z", a name with the right start and ending but with
        // separators in between.
        row("encoded dot-dot") << folder << folder + "tolvane_%2e%2e%2f%2e%2e%2foutside.7z" << 404
                               << QByteArray();
        // Decodes to "tolvane_x/../../outside.7z". Resolved inside the releases folder, that is
        // the outside.7z one level above it.
        row("encoded slash") << folder << folder + "tolvane_x%2F..%2F..%2Foutside.7z" << 404 << QByteArray();
        // The name is well formed and the file exists, but the link leads out of the folder. The
        // answer is therefore 403, unlike the 404 for names that are not found.
        row("link out of the folder") << folder << folder + "tolvane_link.7z" << 403 << QByteArray();
    }
    QTest::newRow("other platform") << "/macos/"
                                    << "/macos/tolvane_1.1.7z" << 404 << QByteArray();
}

void TestDemoService::releases() {
    QFETCH(QString, folder);
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QByteArray, body);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString releases = dir.filePath(QStringLiteral("releases"));
    QVERIFY(QDir().mkpath(releases));
    // True if the file opened and took each byte, so a full disk shows up here and not as a wrong
    // download later.
    const auto write = [](const QString& file, const QByteArray& data) {
        QFile f(file);
        return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
    };
    QVERIFY(write(releases + "/tolvane_1.1.7z", QByteArray("7z\xBC\xAF\x27\x1C archive")));
    QVERIFY(write(releases + "/tolvane_1.1.7z.minisig", QByteArray("untrusted comment: x\n")));
    // Lies beside the releases folder, not in it. Its content is the word "outside", so that word
    // in an answer means the file got out.
    QVERIFY(write(dir.filePath(QStringLiteral("outside.7z")), QByteArray("outside")));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("outside.7z")), releases + "/tolvane_link.7z"));

    DemoService own({QStringLiteral("--releases"), releases});
    QVERIFY2(own.isRunning(), qPrintable(own.errorString()));
    const DemoService::Reply reply = own.get(path);
    QCOMPARE(reply.status, status);
    // Error pages have no fixed text to compare; for them the check below is what matters.
    if (status == 200)
        QCOMPARE(reply.body, body);
    QVERIFY(!reply.body.contains("outside"));
    // Raw, so that no client tidies the path first.
    const RawExchange raw = rawRequest(own.port(), folder.toUtf8() + "tolvane_../../outside.7z");
    // Looks for the file's content directly after the blank line that ends the head, so an error
    // page that repeats the requested path would not match.
    QVERIFY(!raw.received.contains("\r\n\r\noutside"));
}

void TestDemoService::faultDelay() {
    QVERIFY(service().setFault(QStringLiteral("/contact/"), QStringLiteral("delay"),
                               {{QStringLiteral("ms"), 60000}, {QStringLiteral("times"), 1}}));
    // The service waits 60 seconds and the client gives up after 300 ms. No status line has
    // arrived by then, hence the status of 0.
    const DemoService::Reply late = service().get(QStringLiteral("/contact/"), 300);
    QVERIFY(late.error != QNetworkReply::NoError);
    QCOMPARE(late.status, 0);
    // Used up: the next request is answered.
    QCOMPARE(service().get(QStringLiteral("/contact/")).status, 200);

    // Without "times" the fault stays until it is cleared. A delay shorter than the client's
    // patience must still end in a normal answer.
    QVERIFY(service().setFault(QStringLiteral("/contact/"), QStringLiteral("delay"),
                               {{QStringLiteral("ms"), 50}}));
    QCOMPARE(service().get(QStringLiteral("/contact/")).status, 200);
    QVERIFY(service().clearFaults());
}

void TestDemoService::faultStall() {
    QVERIFY(service().setFault(QStringLiteral("/contact/"), QStringLiteral("stall"),
                               {{QStringLiteral("times"), 1}}));
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(service().baseUrl() + QStringLiteral("/contact/")));
    // Aborts the request when no data moves for 500 ms. A stalled answer would otherwise stay
    // open.
    request.setTransferTimeout(500);
    QNetworkReply* reply = network.get(request);
    // Connecting the spies after get() loses nothing, because the reply's signals come through the
    // event loop, which first runs in wait().
    QSignalSpy headers(reply, &QNetworkReply::metaDataChanged);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(15000));
    // A stall begins after the head: status and a positive length have arrived, but not one byte
    // of the body.
    QVERIFY(headers.count() >= 1);
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    QVERIFY(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > 0);
    QVERIFY(reply->error() != QNetworkReply::NoError);
    // An aborted reply may already be closed, and reading from it would just give a warning.
    QVERIFY(!reply->isOpen() || reply->readAll().isEmpty());
    delete reply;
}

void TestDemoService::faultTrickle() {
    // 16 characters and CRLF make 18 bytes, so pieces of 3 bytes take six writes, 100 ms apart.
    const QByteArray body = "0123456789abcdef\r\n";
    QVERIFY(service().queueRawLines({QStringLiteral("0123456789abcdef")}));
    QVERIFY(service().setFault(
        QStringLiteral("/textserver.php"), QStringLiteral("trickle"),
        {{QStringLiteral("ms"), 100}, {QStringLiteral("bytes"), 3}, {QStringLiteral("times"), 1}}));
    QNetworkAccessManager network;
    QNetworkReply* reply =
        network.get(QNetworkRequest(QUrl(service().baseUrl() + DemoService::statusPath())));
    QByteArray received;
    int pieces = 0;
    // readyRead may cover several pieces at once, so what is there is taken and the signals are
    // counted.
    connect(reply, &QNetworkReply::readyRead, this, [&] {
        received += reply->readAll();
        ++pieces;
    });
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(15000));
    received += reply->readAll();
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(received, body);
    // The network may merge pieces, so the exact six cannot be demanded; two are enough to show
    // that the body did not come at once.
    QVERIFY2(pieces >= 2, qPrintable(QString::number(pieces)));
    delete reply;
}

void TestDemoService::faultReset() {
    QVERIFY(service().setFault(QStringLiteral("/contact/"), QStringLiteral("reset")));
    // Set without "times", the fault has to hit each of these connections and the client's request
    // after them.
    for (int i = 0; i < 3; ++i) {
        const RawExchange raw = rawRequest(service().port(), "/contact/");
        QCOMPARE(raw.received, QByteArray());
        // Tells a TCP reset from an orderly close, which would give 0 here.
        QCOMPARE(raw.endErrno, ECONNRESET);
    }
    const DemoService::Reply reply = service().get(QStringLiteral("/contact/"));
    QVERIFY(reply.error != QNetworkReply::NoError);
    QVERIFY(service().clearFaults(QStringLiteral("/contact/")));
    // Other connections were never touched.
    QCOMPARE(service().get(QStringLiteral("/contact/")).status, 200);
}

void TestDemoService::faultShortBody() {
    QVERIFY(
        service().setFault(QStringLiteral("/"), QStringLiteral("short"), {{QStringLiteral("bytes"), 10}}));
    // Read raw because the test needs both the promised length and the bytes that really came.
    const RawExchange raw = rawRequest(service().port(), "/");
    const qsizetype split = raw.received.indexOf("\r\n\r\n");
    QVERIFY(split > 0);
    // Header names may come in either case, so the head is lowered before the search.
    const QByteArray head = raw.received.left(split).toLower();
    const qsizetype at = head.indexOf("content-length: ");
    QVERIFY(at > 0);
    // 16 is the length of "content-length: "; the number runs from there to the next carriage
    // return.
    const int promised = head.mid(at + 16).split('\r').first().toInt();
    // The 4 is the blank line "\r\n\r\n" between head and body.
    QCOMPARE(raw.received.size() - split - 4, 10);
    QVERIFY(promised > 10);

    const DemoService::Reply reply = service().get(QStringLiteral("/"));
    // The client notices that the connection ended before the promised length and must report an
    // error, not a short page.
    QVERIFY(reply.error != QNetworkReply::NoError);
    QVERIFY(service().clearFaults());
}

void TestDemoService::faultFraming_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("bytes");          // -1: not given
    QTest::addColumn<QByteArray>("framing"); // a header line the head must hold
    QTest::addColumn<QByteArray>("body");    // what follows the head; for an endless body, its start
    QTest::addColumn<int>("endErrno");       // how the connection ends; -1: it does not end by itself

    // The expected bodies are cut from the page as the service sends it now, so a change of its
    // text needs no change here. A fault still set on this path would spoil the table.
    const QByteArray page = service().get(QStringLiteral("/contact/")).body;
    // Makes sure that 10 bytes, and also half the page, are a real part of the body and not the
    // whole of it.
    QVERIFY(page.size() > 20);
    QByteArray repeated;
    // Long enough for the longest cut below, 250000 bytes. The sized and endless bodies consist of
    // the page over and over.
    while (repeated.size() < 300000)
        repeated += page;

    QTest::newRow("reset after part of a body without length")
        << "reset-body" << 10 << QByteArray() << page.left(10) << ECONNRESET;
    // With no "bytes" given, the service cuts at half of the body, rounded down.
    QTest::newRow("reset after half a body")
        << "reset-body" << -1 << QByteArray() << page.left(page.size() / 2) << ECONNRESET;
    // The chunk is whole: "a" is 10 in hexadecimal, then come ten bytes and a line end. What is
    // missing is the closing chunk of size 0, although the connection itself ends in order.
    QTest::newRow("chunked answer cut before its end")
        << "chunked-cut" << 10 << QByteArray("transfer-encoding: chunked") << "a\r\n" + page.left(10) + "\r\n"
        << 0;
    QTest::newRow("body of a given size")
        << "size" << 100000 << QByteArray("content-length: 100000") << repeated.left(100000) << 0;
    QTest::newRow("empty body of a given size")
        << "size" << 0 << QByteArray("content-length: 0") << QByteArray() << 0;
    QTest::newRow("endless body") << "endless" << -1 << QByteArray() << repeated.left(250000) << -1;
}

void TestDemoService::faultFraming() {
    QFETCH(QString, kind);
    QFETCH(int, bytes);
    QFETCH(QByteArray, framing);
    QFETCH(QByteArray, body);
    QFETCH(int, endErrno);

    QJsonObject params{{QStringLiteral("times"), 1}};
    // Left out when not given, so that the service's own default applies.
    if (bytes >= 0)
        params[QStringLiteral("bytes")] = bytes;
    QVERIFY(service().setFault(QStringLiteral("/contact/"), kind, params));
    // An endless body has to be stopped by a limit; the other kinds are read until the connection
    // ends.
    const RawExchange raw = rawRequest(service().port(), "/contact/", endErrno < 0 ? body.size() : 0);
    const qsizetype split = raw.received.indexOf("\r\n\r\n");
    QVERIFY(split > 0);
    const QByteArray head = raw.received.left(split).toLower();
    QVERIFY2(head.startsWith("http/1.1 200"), head.constData());
    if (!framing.isEmpty())
        QVERIFY2(head.contains(framing), head.constData());
    else // nothing but the end of the connection can end the body
        QVERIFY2(!head.contains("content-length") && !head.contains("chunked"), head.constData());
    const QByteArray received = raw.received.mid(split + 4);
    if (endErrno < 0) {
        QVERIFY(received.size() > body.size());
        QCOMPARE(received.left(body.size()), body);
    } else {
        // Compared as raw bytes, so for the chunked row the size line belongs to the expected
        // body.
        QCOMPARE(received, body);
        QCOMPARE(raw.endErrno, endErrno);
    }
    // Used up: the page comes whole again.
    QCOMPARE(service().get(QStringLiteral("/contact/")).status, 200);
}

void TestDemoService::faultStatus_data() {
    QTest::addColumn<int>("code");
    QTest::newRow("500") << 500;
    QTest::newRow("503") << 503;
}

void TestDemoService::faultStatus() {
    QFETCH(int, code);
    // The fault's path has no query, yet it has to apply to the request below, which carries
    // "?ver=1.0".
    QVERIFY(service().setFault(QStringLiteral("/help/windows.quenwick.html"), QStringLiteral("status"),
                               {{QStringLiteral("code"), code}, {QStringLiteral("times"), 1}}));
    const DemoService::Reply reply = service().get(QStringLiteral("/help/windows.quenwick.html?ver=1.0"));
    QCOMPARE(reply.status, code);
    // A failure page that began with the version could be taken for a valid answer to the version
    // query.
    QVERIFY(!reply.body.startsWith("1.0"));
    QCOMPARE(service().get(QStringLiteral("/help/windows.quenwick.html?ver=1.0")).status, 200);
}

void TestDemoService::faultsFollowPathAndCount() {
    // No code is given, so the default of 500 applies. The count goes down with requests to this
    // path; the one to "/" in between does not use it up.
    QVERIFY(service().setFault(QStringLiteral("/contact/"), QStringLiteral("status"),
                               {{QStringLiteral("times"), 2}}));
    QCOMPARE(service().get(QStringLiteral("/")).status, 200);
    QCOMPARE(service().get(QStringLiteral("/contact/")).status, 500);
    QCOMPARE(service().get(QStringLiteral("/contact/")).status, 500);
    QCOMPARE(service().get(QStringLiteral("/contact/")).status, 200);

    // The asterisk covers all pages, and without a count it lasts until clearFaults().
    QVERIFY(service().setFault(QStringLiteral("*"), QStringLiteral("status")));
    QCOMPARE(service().get(QStringLiteral("/register.php")).status, 500);
    QVERIFY(service().state().contains(QStringLiteral("step"))); // the control endpoint is exempt
    QVERIFY(service().clearFaults());
    QCOMPARE(service().get(QStringLiteral("/register.php")).status, 200);
}

void TestDemoService::largeAnswer() {
    DemoService own({QStringLiteral("--large"), QStringLiteral("300x4")});
    QVERIFY2(own.isRunning(), qPrintable(own.errorString()));
    // Replaces the 300x4 from the command line while the service runs: 2000 targets in 7 locations
    // give 14000 rows.
    QVERIFY(own.setLarge(2000, 7));
    const QByteArray first = own.get(DemoService::statusPath()).body;
    const QStringList lines = linesOf(first);
    QCOMPARE(lines.size(), 2000 * 7);
    int previous = 0;
    int down = 0;
    for (const QString& line : lines) {
        const QStringList f = line.split(QLatin1Char(';'));
        QCOMPARE(f.size(), 9);
        QCOMPARE(refusalCode(line), 0);
        // Ids may repeat but not fall, which keeps the rows of one target together.
        QVERIFY(f[0].toInt() >= previous);
        previous = f[0].toInt();
        down += f[5] == QLatin1String("DOWN");
    }
    QVERIFY(down > 0);
    // The large answer does not change from poll to poll, unlike a scenario with steps.
    QCOMPARE(own.get(DemoService::statusPath()).body, first);
    // Credentials still count.
    QCOMPARE(refusalCode(linesOf(own.get(DemoService::statusPath("demo", "bad")).body).value(0)), 3);
    // Zero switches the large answer off and brings the scenario back, whose answer is far
    // shorter.
    QVERIFY(own.setLarge(0, 0));
    QVERIFY(linesOf(own.get(DemoService::statusPath()).body).size() < 100);
}

void TestDemoService::keyNeverLogged_data() {
    QTest::addColumn<QString>("query");
    QTest::newRow("right key") << DemoService::statusPath(QStringLiteral("demo"), QStringLiteral("demo-key"));
    QTest::newRow("wrong key") << DemoService::statusPath(QStringLiteral("demo"),
                                                          QStringLiteral("Wr0ngSecret"));
    // "%65" is an "e", so the name decodes to "key". Masking has to work on the decoded name.
    QTest::newRow("encoded name") << QStringLiteral("/textserver.php?username=demo&k%65y=demo-key");
    // Both values have to be masked, not just the first or the last.
    QTest::newRow("key twice") << QStringLiteral("/textserver.php?key=demo-key&key=Wr0ngSecret");
    // The key has to be masked on pages too, where it means nothing to the service.
    QTest::newRow("key on a page") << QStringLiteral("/contact/?key=demo-key");
}

void TestDemoService::keyNeverLogged() {
    QFETCH(QString, query);
    DemoService own;
    // Empties the log so that it holds just the two requests that follow.
    QVERIFY(own.clearLog());
    own.get(query);
    own.get(QStringLiteral("/"));
    const QStringList log = own.requestLog();
    QCOMPARE(log.size(), 2);
    QVERIFY(log.first().startsWith(QLatin1String("GET /")));
    // The value is replaced and the request stays in the log, so the line must still show the
    // mask.
    QVERIFY(log.first().contains(QLatin1String("=***")));
    // Both keys are looked for in each row, in the log as well as in what the process printed.
    for (const QString& secret : {QStringLiteral("demo-key"), QStringLiteral("Wr0ngSecret")}) {
        QVERIFY2(!log.join('\n').contains(secret), qPrintable(log.join('\n')));
        QVERIFY(!own.serviceOutput().contains(secret.toUtf8()));
    }
    // For the page row, the request has to appear in the output. Otherwise the check above could
    // pass simply because nothing had been printed.
    QVERIFY(own.serviceOutput().contains("GET /contact/") || !query.startsWith(QLatin1String("/contact/")));
}

// Each message fragment names the option or the problem, so a row cannot pass on some other error.
void TestDemoService::commandLineErrors_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    QTest::newRow("remote bind") << QStringList{"--bind", "0.0.0.0"} << "--allow-remote";
    // Port numbers end at 65535.
    QTest::newRow("port out of range") << QStringList{"--port", "70000"} << "--port";
    QTest::newRow("value missing") << QStringList{"--scenario"} << "needs a value";
    QTest::newRow("scenario missing") << QStringList{"--scenario", "/nonexistent/s.json"} << "cannot read";
    QTest::newRow("large malformed") << QStringList{"--large", "12"} << "NxM";
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << "unknown option";
    QTest::newRow("empty key") << QStringList{"--key", ""} << "--key";
}

void TestDemoService::commandLineErrors() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QProcess process;
    process.start(DemoService::executable(), arguments);
    // Had the service accepted the arguments, it would keep running and the test would fail here
    // after 15 seconds.
    QVERIFY(process.waitForFinished(15000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 2);
    // The error belongs on standard error; a reader of standard output waits for the "listening
    // on" line and must not get anything else.
    QVERIFY(process.readAllStandardOutput().isEmpty());
    QVERIFY2(QString::fromUtf8(process.readAllStandardError()).contains(message), qPrintable(message));
}

void TestDemoService::endsOnSignal_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TestDemoService::endsOnSignal() {
    QFETCH(int, signal);
    QTemporaryDir dir;
    QFile scenario(dir.filePath(QStringLiteral("s.json")));
    QVERIFY(scenario.open(QIODevice::WriteOnly));
    scenario.write(smallScenario);
    // Closing writes the buffered data to disk before the service opens the file.
    scenario.close();

    QProcess process;
    // Port 0 lets the system choose a free port, which the service then reports in its first line.
    process.start(DemoService::executable(), {"--port", "0", "--scenario", scenario.fileName()});
    QVERIFY(process.waitForStarted(15000));
    // Output can arrive in parts, so this waits for a complete line.
    while (!process.canReadLine())
        QVERIFY(process.waitForReadyRead(15000));
    const QByteArray line = process.readLine().trimmed();
    QVERIFY(line.startsWith("listening on http://127.0.0.1:"));
    const quint16 port = line.mid(line.lastIndexOf(':') + 1).toUShort();

    // A stalled answer in progress must not hold up the end.
    QTcpSocket control;
    control.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(control.waitForConnected(15000));
    const QByteArray fault = "{\"path\":\"/contact/\",\"kind\":\"stall\"}";
    // The process was started by hand, so no DemoService object exists for it and the control
    // request is written out. Content-Length has to match the body exactly.
    control.write("POST /_control/fault HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                  "Content-Length: " +
                  QByteArray::number(fault.size()) + "\r\n\r\n" + fault);
    // The fault must be confirmed before the next request, or the page could be sent whole.
    QVERIFY(control.waitForReadyRead(15000));
    QVERIFY(control.readAll().startsWith("HTTP/1.1 200"));
    QTcpSocket stalled;
    stalled.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(stalled.waitForConnected(15000));
    stalled.write("GET /contact/ HTTP/1.1\r\nHost: x\r\n\r\n");
    // Once the head has arrived, the answer is known to be stuck in its body when the signal
    // comes.
    QVERIFY(stalled.waitForReadyRead(15000));
    QVERIFY(stalled.readAll().startsWith("HTTP/1.1 200"));

    ::kill(static_cast<pid_t>(process.processId()), signal);
    QVERIFY(process.waitForFinished(15000));
    // A process killed by the signal itself would be reported as a crash. A normal exit with code
    // 0 shows that the service handled the signal and ended by itself.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
}

// The network classes and waits need an event loop but no display, so a core application is
// enough.
QTEST_GUILESS_MAIN(TestDemoService)
#include "tst_demoservice.moc"
