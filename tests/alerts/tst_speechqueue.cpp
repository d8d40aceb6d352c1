/*
 * Drives a SpeechQueue with a voice that makes no sound, so the test itself decides when a text
 * ends or fails. newQueue() gives the queue a factory, which the queue calls at its first say();
 * the factory leaves a plain pointer to the new voice in the test object, so voice is null until
 * then. The tests end texts through that pointer and compare what was said with what still waits.
 * failInsideSay has to be set before that first say(), because the factory copies it into the
 * voice it makes.
 */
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

    // The queue owns the voice it is given, so the pointer kept here is valid only while the queue
    // returned lives. The counter and the pointer are reset so that nothing is left over from an
    // earlier queue.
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
    // Runs before each test and each data row, so a failure text set by one row does not reach the
    // next.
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
        // The voice made for the first text is used again for the second.
        QCOMPARE(made, 1);
        QCOMPARE(voice->said.size(), 2);
    }

    // Each row: texts said while the first is spoken; the one expected next.
    void latestWaitingTextWins_data() {
        QTest::addColumn<QStringList>("meanwhile");
        QTest::addColumn<QString>("next");
        QTest::newRow("none") << QStringList{} << QString();
        QTest::newRow("one") << QStringList{"B"} << "B";
        // B, C and D each take the one waiting place in turn, so B and C are never spoken.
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

    // A failed engine is told of once and not asked again (some crash when asked after an
    // error): what waited is dropped, and later texts are not spoken.
    void unavailableToldOncePerRun_data() {
        QTest::addColumn<QString>("failInside");
        QTest::newRow("failure reported later") << QString();
        QTest::newRow("failure from inside say()") << QStringLiteral("No speech engine");
    }
    void unavailableToldOncePerRun() {
        QFETCH(QString, failInside);
        failInsideSay = failInside;
        auto queue = newQueue();
        QSignalSpy errors(queue.get(), &SpeechQueue::unavailable);
        queue->say("A");
        // With the late failure, B has to be waiting when the voice fails, to show that it is
        // dropped. In the other row say("A") has already failed by now.
        if (failInside.isEmpty()) {
            queue->say("B");
            voice->fail("No audio device available");
        }
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.at(0).at(0).toString(),
                 "Text-to-speech is not available: " +
                     (failInside.isEmpty() ? "No audio device available" : failInside));
        QVERIFY(!queue->speaking());
        QVERIFY(!queue->waiting());
        queue->say("C");
        QVERIFY(!queue->speaking());
        QCOMPARE(made, 1);
        QCOMPARE(errors.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSpeechQueue)
#include "tst_speechqueue.moc"
