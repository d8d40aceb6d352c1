#include "client/core/SpeechQueue.h"

#include <QSignalSpy>
#include <QTest>

using namespace quenwick;

namespace {

// Says nothing aloud; the test ends each text with finish() or fail().
class RecordingVoice : public SpeechOutput {
public:
    QStringList said;
    QString failInsideSay; // non-empty: fail at once, from inside say()
    void say(const QString& text) override {
        said << text;
        if (!failInsideSay.isEmpty())
            emit failed(failInsideSay);
    }
    void finish() { emit finished(); }
    void fail(const QString& message) { emit failed(message); }
};

} // namespace

class TestSpeechQueue : public QObject {
    Q_OBJECT

    RecordingVoice* voice = nullptr;
    int made = 0;
    QString failInsideSay;

    std::unique_ptr<SpeechQueue> newQueue() {
        made = 0;
        voice = nullptr;
        return std::make_unique<SpeechQueue>([this] {
            ++made;
            auto v = std::make_unique<RecordingVoice>();
            v->failInsideSay = failInsideSay;
            voice = v.get();
            return v;
        });
    }

private slots:
    void init() { failInsideSay.clear(); }

    void idleSpeaksAtOnce() {
        auto queue = newQueue();
        QCOMPARE(made, 0);
        queue->say("You have 1 target down");
        QCOMPARE(made, 1);
        QCOMPARE(voice->said, QStringList{"You have 1 target down"});
        QVERIFY(queue->speaking());
        voice->finish();
        QVERIFY(!queue->speaking());
        queue->say("All your targets are currently OK.");
        QCOMPARE(made, 1);
        QCOMPARE(voice->said.size(), 2);
    }

    // Each row: texts said while the first is spoken; the one expected next.
    void latestWaitingTextWins_data() {
        QTest::addColumn<QStringList>("meanwhile");
        QTest::addColumn<QString>("next");
        QTest::newRow("none") << QStringList{} << QString();
        QTest::newRow("one") << QStringList{"B"} << "B";
        QTest::newRow("three") << QStringList{"B", "C", "D"} << "D";
    }
    void latestWaitingTextWins() {
        QFETCH(QStringList, meanwhile);
        QFETCH(QString, next);
        auto queue = newQueue();
        queue->say("A");
        for (const QString& t : meanwhile)
            queue->say(t);
        // Nothing interrupts the text being spoken.
        QCOMPARE(voice->said, QStringList{"A"});
        QCOMPARE(queue->waiting().value_or(QString()), next);

        voice->finish();
        const QStringList expected = next.isEmpty() ? QStringList{"A"} : QStringList{"A", next};
        QCOMPARE(voice->said, expected);
        QCOMPARE(queue->speaking(), !next.isEmpty());
        QVERIFY(!queue->waiting());

        if (queue->speaking())
            voice->finish();
        QCOMPARE(voice->said, expected);
        QVERIFY(!queue->speaking());
    }

    void unavailableToldOncePerRun() {
        auto queue = newQueue();
        QSignalSpy errors(queue.get(), &SpeechQueue::unavailable);
        queue->say("A");
        queue->say("B");
        voice->fail("Connection to speech-dispatcher failed");
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.at(0).at(0).toString(),
                 "Text-to-speech is not available: Connection to speech-dispatcher failed");
        // The waiting text is still tried; the failure is not told again.
        QCOMPARE(voice->said, (QStringList{"A", "B"}));
        voice->fail("Connection to speech-dispatcher failed");
        QCOMPARE(errors.size(), 1);
        QVERIFY(!queue->speaking());
        // The queue keeps working afterwards; another failure is not told either, polls go on.
        queue->say("C");
        QVERIFY(queue->speaking());
        voice->fail("No audio device available");
        QCOMPARE(errors.size(), 1);
    }

    // An engine that fails inside say() must not leave the queue waiting for ever.
    void failureFromInsideSay() {
        failInsideSay = QStringLiteral("No speech engine");
        auto queue = newQueue();
        QSignalSpy errors(queue.get(), &SpeechQueue::unavailable);
        queue->say("A");
        QVERIFY(!queue->speaking());
        queue->say("B");
        QVERIFY(!queue->speaking());
        QCOMPARE(voice->said, (QStringList{"A", "B"}));
        QCOMPARE(errors.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSpeechQueue)
#include "tst_speechqueue.moc"
