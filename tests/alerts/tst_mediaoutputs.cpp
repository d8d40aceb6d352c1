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

// A 16-bit mono PCM WAV file of a short 440 Hz square wave.
QByteArray pcmWav(int milliseconds) {
    const int rate = 22050;
    const int samples = rate * milliseconds / 1000;
    QByteArray data;
    for (int i = 0; i < samples; ++i) {
        const qint16 v = (i / 25) % 2 ? 3000 : -3000;
        data.append(reinterpret_cast<const char*>(&v), 2);
    }
    auto le32 = [](quint32 v) {
        QByteArray b(4, 0);
        qToLittleEndian(v, b.data());
        return b;
    };
    auto le16 = [](quint16 v) {
        QByteArray b(2, 0);
        qToLittleEndian(v, b.data());
        return b;
    };
    QByteArray wav = "RIFF" + le32(quint32(36 + data.size())) + "WAVEfmt " + le32(16) + le16(1) + le16(1) +
                     le32(rate) + le32(rate * 2) + le16(2) + le16(16) + "data" + le32(quint32(data.size())) +
                     data;
    return wav;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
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
