/*
 * Checks the rules by which failed and good polls become messages to the user, and how a failure's
 * reason is put into words. The health object is fed one outcome after another with made-up times,
 * so no real poll or clock is involved. It keeps the period of failure between calls: a first
 * failure is silent, the next names the time of the first, a further one is silent again, and a
 * good poll is announced only if the failure had been told.
 */
#include "client/core/MonitorHealth.h"

#include <QTest>

using namespace quenwick;

class MonitorHealthTest : public QObject {
    Q_OBJECT
private slots:
    // A poll's outcome at a minute of the day: "F" failed, "G" good; what each step announces.
    void periods_data() {
        QTest::addColumn<QStringList>("steps");    // "<minute><F|G>"
        QTest::addColumn<QStringList>("expected"); // what is announced, "-" for nothing
        const QString failing = QStringLiteral("Quenwick cannot check your targets since 10:01: reason");
        const QString back = QStringLiteral("Quenwick checks your targets again");
        QTest::newRow("one failure is a blink") << QStringList{"1F", "2G"} << QStringList{"-", "-"};
        // Minute 1 is 10:01, the time the message names although it is told at minute 2.
        QTest::newRow("two in a row, told once")
            << QStringList{"1F", "2F", "3F", "4G"} << QStringList{"-", failing, "-", back};
        // The good poll at minute 3 closes the period, so the failure at 4 is a first one again
        // and 10:04 is named, not 10:01.
        QTest::newRow("the next period is told again")
            << QStringList{"1F", "2F", "3G", "4F", "5F"}
            << QStringList{"-", failing, back, "-",
                           QStringLiteral("Quenwick cannot check your targets since 10:04: reason")};
        QTest::newRow("half an hour after the first")
            << QStringList{"1F", "31F"} << QStringList{"-", failing};
        QTest::newRow("good polls say nothing") << QStringList{"1G", "2G"} << QStringList{"-", "-"};
    }
    void periods() {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, expected);
        MonitorHealth health;
        const QDateTime start(QDate(2026, 3, 2), QTime(10, 0));
        QStringList told;
        for (const QString& step : steps) {
            // "31F" gives 31, thus 10:31. The last character is the outcome; the time matters for
            // failures alone, as succeeded() takes none.
            const QDateTime at = start.addSecs(60 * step.chopped(1).toInt());
            const std::optional<QString> said =
                step.endsWith(u'F') ? health.failed(QStringLiteral("reason"), at) : health.succeeded();
            told << said.value_or(QStringLiteral("-"));
        }
        QCOMPARE(told, expected);
    }

    void resetForgetsQuietly() {
        MonitorHealth health;
        const QDateTime at(QDate(2026, 3, 2), QTime(10, 0));
        health.failed(QStringLiteral("r"), at);
        QVERIFY(health.failed(QStringLiteral("r"), at.addSecs(60)));
        QVERIFY(!health.toldText().isEmpty());
        health.reset();
        QVERIFY(!health.failing());
        // Without the reset this call would announce that checks work again, since the failure had
        // been told.
        QVERIFY(!health.succeeded());
    }

    void reasonsInWords_data() {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("words");
        QTest::newRow("status line") << "the server answered 503 Service Unavailable"
                                     << "the service answered 503 Service Unavailable";
        QTest::newRow("refused") << "Failed to connect to 127.0.0.1 port 9 after 0 ms: Connection refused"
                                 << "connection refused";
        QTest::newRow("stalled") << "no data arrived for 20 s"
                                 << "no answer within 20 s";
        QTest::newRow("unknown host") << "Could not resolve host: status.example"
                                      << "the service's address could not be found";
        QTest::newRow("certificate") << "SSL certificate problem: self-signed certificate"
                                     << "the service's certificate was refused";
        // A reason that matches none of the known forms passes unchanged.
        QTest::newRow("anything else stands") << "the answer is larger than 64 MiB"
                                              << "the answer is larger than 64 MiB";
    }
    void reasonsInWords() {
        QFETCH(QString, reason);
        QFETCH(QString, words);
        QCOMPARE(failureInWords(reason), words);
    }
};

QTEST_GUILESS_MAIN(MonitorHealthTest)
#include "tst_monitorhealth.moc"
