#include "client/core/AlertPlayer.h"
#include "client/media/SoundFileOutput.h"
#include "client/media/TextToSpeechOutput.h"
#include "common/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace quenwick;
using media::SoundFileOutput;
using media::TextToSpeechOutput;

namespace {

// Long enough for a short sound to play to its end even on a busy machine; QTRY returns as soon
// as it has.
constexpr int playTimeout = 20000;

bool settled(const SoundFileOutput& out, const QSignalSpy& failures) {
    return out.state() == SoundFileOutput::State::Ended || out.state() == SoundFileOutput::State::Failed ||
           !failures.isEmpty();
}

QByteArray le32(quint32 v) {
    QByteArray b(4, 0);
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray le16(quint16 v) {
    QByteArray b(2, 0);
    qToLittleEndian(v, b.data());
    return b;
}

// The header of a 16-bit PCM WAV file that says it holds dataBytes of samples.
QByteArray wavHeader(quint32 dataBytes, int rate, int channels) {
    const int frameBytes = 2 * channels;
    return "RIFF" + le32(36 + dataBytes) + "WAVEfmt " + le32(16) + le16(1) + le16(quint16(channels)) +
           le32(quint32(rate)) + le32(quint32(rate * frameBytes)) + le16(quint16(frameBytes)) + le16(16) +
           "data" + le32(dataBytes);
}

// Interleaved samples of a square wave, each channel its own, from frame `first` on.
QByteArray squareWave(qint64 first, qint64 frames, int channels) {
    QByteArray data;
    data.reserve(frames * channels * 2);
    for (qint64 i = first; i < first + frames; ++i)
        for (int c = 0; c < channels; ++c) {
            const qint16 v = qint16((i / (25 + c)) % 2 ? 3000 + c : -3000 - c);
            data.append(reinterpret_cast<const char*>(&v), 2);
        }
    return data;
}

// A 16-bit mono PCM WAV file of a short 440 Hz square wave.
QByteArray pcmWav(int milliseconds) {
    const int rate = 22050;
    const QByteArray data = squareWave(0, rate * milliseconds / 1000, 1);
    return wavHeader(quint32(data.size()), rate, 1) + data;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A 44.1 kHz stereo WAV file `seconds` long, written a second at a time.
void writeLongWav(const QString& path, int seconds) {
    constexpr int rate = 44100;
    constexpr int channels = 2;
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QVERIFY(f.write(wavHeader(quint32(qint64(seconds) * rate * channels * 2), rate, channels)) > 0);
    const QByteArray second = squareWave(0, rate, channels);
    for (int s = 0; s < seconds; ++s)
        QCOMPARE(f.write(second), second.size());
}

// Bytes of one decoded piece of a sound with that many channels.
constexpr qint64 pieceBytes(int channels) {
    return media::SoundFileStream::pieceFrames * channels * 2;
}

} // namespace

class TestMediaOutputs : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        setProgramFolder(dir.path());
        writeFile(dir.filePath("beep.wav"), pcmWav(300));
        writeFile(dir.filePath("text.mp3"), "This is not a sound, only words in a file.\n");
        QByteArray noise(4096, 0);
        for (int i = 0; i < noise.size(); ++i)
            noise[i] = char((i * 7919 + 13) % 251);
        writeFile(dir.filePath("noise.wav"), noise);
        writeFile(dir.filePath("empty.mp3"), {});
        writeLongWav(dir.filePath("two-seconds.wav"), 2);
        writeLongWav(dir.filePath("ten-minutes.wav"), 600);
    }

    void playsToTheEnd_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("shipped");
        for (const char* name : {"error.mp3", "warning.mp3", "recovery.mp3"})
            QTest::newRow(name) << QStringLiteral(DEFAULT_SOUNDS "/") + name << true;
        QTest::newRow("wav") << dir.filePath("beep.wav") << false;
    }
    // The file is opened and decoded through the real media layer, with or without an audio
    // device; a damaged file or a missing decoder fails here.
    void playsToTheEnd() {
        QFETCH(QString, path);
        QFETCH(bool, shipped);
        QVERIFY(QFileInfo::exists(path));
        if (shipped)
            QVERIFY2(QFileInfo(path).size() < 30 * 1024, "a default sound stays small");

        SoundFileOutput out;
        QSignalSpy failures(&out, &SoundOutput::failed);
        out.play(path);
        QTRY_VERIFY_WITH_TIMEOUT(settled(out, failures), playTimeout);
        QVERIFY2(failures.isEmpty(), failures.isEmpty() ? "" : qPrintable(failures.first().at(1).toString()));
        QCOMPARE(out.state(), SoundFileOutput::State::Ended);
        // The sink and the samples are let go once the sound has ended.
        QVERIFY(!out.holdsAudio());
        if (shipped) {
            // The media layer does not always report the length of so short a file (seen under the
            // sanitizers); the script encodes at a constant 64 kbit/s, so the size tells it then.
            qint64 ms = out.duration();
            if (ms <= 0)
                ms = QFileInfo(path).size() * 8 / 64;
            QVERIFY2(ms > 100, qPrintable(QString::number(ms)));
            QVERIFY2(ms < 1000, "a default sound lasts under a second");
        }
    }

    void unplayableFileFails_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("text named .mp3") << "text.mp3";
        QTest::newRow("noise named .wav") << "noise.wav";
        QTest::newRow("empty file") << "empty.mp3";
    }
    void unplayableFileFails() {
        QFETCH(QString, name);
        SoundFileOutput out;
        QSignalSpy failures(&out, &SoundOutput::failed);
        out.play(dir.filePath(name));
        QTRY_VERIFY_WITH_TIMEOUT(!failures.isEmpty(), playTimeout);
        QCOMPARE(failures.size(), 1);
        QCOMPARE(failures.first().at(0).toString(), dir.filePath(name));
        QVERIFY(!failures.first().at(1).toString().isEmpty());
    }

    // stop() silences at once and lets go of the device and the samples; nothing is reported.
    void stopLetsGo() {
        SoundFileOutput out;
        QSignalSpy failures(&out, &SoundOutput::failed);
        out.play(dir.filePath("beep.wav"));
        QVERIFY(out.state() != SoundFileOutput::State::Failed);
        out.stop();
        QVERIFY(!out.holdsAudio());
        QVERIFY(out.state() != SoundFileOutput::State::Playing);
        QTest::qWait(50);
        QVERIFY(failures.isEmpty());
    }

    // The samples come out whole and in order however the reader cuts its reads (a byte, an odd
    // size, the sink's period, more than a piece), and no more than one piece is held meanwhile.
    void streamGivesEverySample_data() {
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("readSize");
        QTest::newRow("mono, bytes") << 1 << 1;
        QTest::newRow("mono, odd reads") << 1 << 4093;
        QTest::newRow("stereo, three bytes") << 2 << 3;
        QTest::newRow("stereo, periods of 20 ms") << 2 << 3528;
        QTest::newRow("stereo, reads past a piece") << 2 << 65536;
    }
    void streamGivesEverySample() {
        QFETCH(int, channels);
        QFETCH(int, readSize);
        // Two and a half pieces, so that reads cross from one piece into the next.
        const qint64 frames = media::SoundFileStream::pieceFrames * 5 / 2;
        const QByteArray samples = squareWave(0, frames, channels);
        const QString path = dir.filePath(QStringLiteral("pieces-%1.wav").arg(channels));
        writeFile(path, wavHeader(quint32(samples.size()), 44100, channels) + samples);

        media::SoundFileStream stream;
        QVERIFY2(stream.openFile(path), qPrintable(stream.error()));
        QCOMPARE(stream.channelCount(), channels);
        QCOMPARE(stream.announcedFrames(), frames);
        QCOMPARE(stream.bytesAvailable(), qint64(samples.size()));
        QByteArray got;
        while (!stream.atEnd()) {
            const QByteArray part = stream.read(readSize);
            QVERIFY2(!part.isEmpty(), "a read before the end gives samples");
            got += part;
            QCOMPARE(stream.heldBytes(), pieceBytes(channels));
        }
        QCOMPARE(got.size(), samples.size());
        QVERIFY(got == samples);
        QVERIFY(stream.decodedAll());
        QCOMPARE(stream.decodedFrames(), frames);
        QVERIFY(stream.error().isEmpty());
        QCOMPARE(stream.bytesAvailable(), qint64(0));
        stream.close();
        QCOMPARE(stream.heldBytes(), qint64(0));
    }

    // A ten-minute sound starts as a two-second one does: one piece decoded, the same bytes held
    // while it plays; it stops at once and lets go of them.
    void longSoundHoldsOnePiece() {
        SoundFileOutput shortSound;
        shortSound.play(dir.filePath("two-seconds.wav"));
        QCOMPARE(shortSound.state(), SoundFileOutput::State::Playing);
        const qint64 shortHeld = shortSound.heldSampleBytes();
        shortSound.stop();
        QCOMPARE(shortHeld, pieceBytes(2));

        SoundFileOutput out;
        QSignalSpy failures(&out, &SoundOutput::failed);
        out.play(dir.filePath("ten-minutes.wav"));
        QCOMPARE(out.state(), SoundFileOutput::State::Playing);
        QCOMPARE(out.duration(), qint64(600 * 1000));
        QCOMPARE(out.heldSampleBytes(), shortHeld);
        // Pieces are decoded as the sound goes on (pulled by the device, or run through without
        // one); the memory held stays one piece.
        for (int pass = 0; pass < 50; ++pass) {
            QCoreApplication::processEvents();
            QCOMPARE(out.state(), SoundFileOutput::State::Playing);
            QCOMPARE(out.heldSampleBytes(), shortHeld);
        }
        out.stop();
        QCOMPARE(out.state(), SoundFileOutput::State::Ended);
        QVERIFY(!out.holdsAudio());
        QCOMPARE(out.heldSampleBytes(), qint64(0));
        QCoreApplication::processEvents();
        QVERIFY(failures.isEmpty());
    }

    // The whole way: a stored relative path, the real player made on first use, an unplayable
    // file reported once.
    void alertPlayerWithTheRealOutput() {
        QVERIFY(QDir().mkpath(dir.filePath("res/sounds/Default")));
        for (const char* name : {"error.mp3", "recovery.mp3"})
            QVERIFY(QFile::copy(QStringLiteral(DEFAULT_SOUNDS "/") + name,
                                dir.filePath(QStringLiteral("res/sounds/Default/") + name)));
        SoundFileOutput* out = nullptr;
        AlertPlayer player([&out] {
            auto o = std::make_unique<SoundFileOutput>();
            out = o.get();
            return o;
        });
        QSignalSpy errors(&player, &AlertPlayer::errorToShow);
        const SoundFiles files{QStringLiteral(R"(res\sounds\Default\error.mp3)"), QStringLiteral("text.mp3"),
                               QStringLiteral(R"(res\sounds\Default\recovery.mp3)")};
        QVERIFY(!player.hasOutput());

        // A second alert takes the place of the first.
        player.PlayAlertSound(AlertError, files);
        QVERIFY(out);
        player.PlayAlertSound(AlertRecovery, files);
        QCOMPARE(out->source(), dir.filePath("res/sounds/Default/recovery.mp3"));
        QSignalSpy failures(out, &SoundOutput::failed);
        QTRY_VERIFY_WITH_TIMEOUT(settled(*out, failures), playTimeout);
        QCOMPARE(out->state(), SoundFileOutput::State::Ended);

        player.PlayAlertSound(AlertWarning, files);
        QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, playTimeout);
        player.PlayAlertSound(AlertWarning, files);
        QTRY_COMPARE_WITH_TIMEOUT(failures.size(), 2, playTimeout);
        QCOMPARE(errors.size(), 1);
    }

    // Whatever the machine offers (a speech daemon, an engine without an audio device, nothing),
    // speaking ends: finished, or failed with words to show.
    void speechEnds() {
        TextToSpeechOutput voice;
        QSignalSpy finished(&voice, &SpeechOutput::finished);
        QSignalSpy failed(&voice, &SpeechOutput::failed);
        voice.say(QStringLiteral("OK"));
        QCOMPARE(finished.size() + failed.size(), 0); // never from inside say()
        QTRY_VERIFY_WITH_TIMEOUT(finished.size() + failed.size() > 0, 30000);
        if (!failed.isEmpty())
            QVERIFY(!failed.first().at(0).toString().isEmpty());
    }
};

QTEST_MAIN(TestMediaOutputs)
#include "tst_mediaoutputs.moc"
