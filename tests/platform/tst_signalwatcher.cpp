/*
 * Raises SIGTERM, SIGINT and SIGHUP in its own process and checks that a watcher turns each into a
 * Qt signal on the test's thread. Every data row first records the handler in place, then raises
 * its signal twice while the watcher lives. Afterwards the recorded handler must be back.
 */
#include "client/core/SignalWatcher.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <csignal>
#include <thread>

using quenwick::platform::SignalWatcher;

class SignalWatcherTest : public QObject {
    Q_OBJECT
private slots:
    void requestArrivesOnTheWatchersThread_data();
    void requestArrivesOnTheWatchersThread();
};

void SignalWatcherTest::requestArrivesOnTheWatchersThread_data() {
    QTest::addColumn<int>("signo");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
}

void SignalWatcherTest::requestArrivesOnTheWatchersThread() {
    QFETCH(int, signo);
    struct sigaction before {};
    QVERIFY(::sigaction(signo, nullptr, &before) == 0);
    {
        SignalWatcher watcher;
        QThread* seenOn = nullptr;
        connect(&watcher, &SignalWatcher::terminationRequested, this,
                [&] { seenOn = QThread::currentThread(); });
        // Connected after the lambda, so when the signal is emitted on this thread, seenOn is set
        // before the count rises.
        QSignalSpy spy(&watcher, &SignalWatcher::terminationRequested);
        // Raised on another thread, so the handler runs there; the Qt signal must still come here.
        std::thread([signo] { ::raise(signo); }).join();
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), signo);
        QCOMPARE(seenOn, QThread::currentThread());
        ::raise(signo);
        // The second raise shows that the watcher keeps listening after its first signal.
        QTRY_COMPARE(spy.count(), 2);
    }
    // Gone, the watcher hands the signal back to the handler it found.
    struct sigaction now {};
    QVERIFY(::sigaction(signo, nullptr, &now) == 0);
    QVERIFY(now.sa_handler == before.sa_handler);
}

QTEST_GUILESS_MAIN(SignalWatcherTest)
#include "tst_signalwatcher.moc"
