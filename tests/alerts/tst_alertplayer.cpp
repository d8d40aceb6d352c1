#include "client/core/AlertPlayer.h"
#include "client/core/Clock.h"
#include "common/Paths.h"
#include "common/ProgramFolder.h"
#include "tests/support/FixedClock.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace quenwick;

namespace {

// Records what the player is asked to do; reports a failure when told to, later, as the media
// layer does.
class RecordingOutput : public SoundOutput {
public:
    QStringList calls;
    QSet<QString> unplayable; // full paths that fail
    bool deviceless = false;
    void play(const QString& fullPath) override {
        calls << QStringLiteral("play ") + fullPath;
        if (deviceless)
            QMetaObject::invokeMethod(
                this, [this] { emit noDevice(); }, Qt::QueuedConnection);
        if (unplayable.contains(fullPath))
            QMetaObject::invokeMethod(
                this,
                [this, fullPath] { emit failed(fullPath, QStringLiteral("Could not decode ") + fullPath); },
                Qt::QueuedConnection);
    }
    void stop() override { calls << QStringLiteral("stop"); }
};

void writeFile(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("ID3");
}

} // namespace

class TestAlertPlayer : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString folder; // program folder, with '/'
    FixedClock clock;
    RecordingOutput* output = nullptr; // owned by the player once made
    int made = 0;
    QSet<QString> unplayable;
    bool deviceless = false;

    std::unique_ptr<AlertPlayer> newPlayer() {
        made = 0;
        output = nullptr;
        return std::make_unique<AlertPlayer>([this] {
            ++made;
            auto o = std::make_unique<RecordingOutput>();
            o->unplayable = unplayable;
            o->deviceless = deviceless;
            output = o.get();
            return o;
        });
    }
    QStringList plays() const {
        QStringList r;
        if (output)
            for (const QString& c : output->calls)
                if (c.startsWith("play "))
                    r << c.mid(5);
        return r;
    }
    SoundFiles defaults() const {
        return {QStringLiteral(R"(res\sounds\Default\error.mp3)"),
                QStringLiteral(R"(res\sounds\Default\warning.mp3)"),
                QStringLiteral(R"(res\sounds\Default\recovery.mp3)")};
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        setProgramFolder(dir.path());
        folder = programFolder();
        for (const char* name : {"error.mp3", "warning.mp3", "recovery.mp3"})
            writeFile(folder + "res/sounds/Default/" + name);
        Clock::install(&clock);
    }
    void cleanupTestCase() { Clock::install(nullptr); }
    void init() {
        deviceless = false;
        unplayable.clear();
        clock.now = QTime(12, 0);
    }

    void soundByKind_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("expected"); // file name under the program folder, or empty

        QTest::newRow("error") << 0 << "res/sounds/Default/error.mp3";
        QTest::newRow("warning") << 1 << "res/sounds/Default/warning.mp3";
        QTest::newRow("recovery") << 2 << "res/sounds/Default/recovery.mp3";
        QTest::newRow("kind 3") << 3 << "";
        QTest::newRow("kind -1") << -1 << "";
    }
    void soundByKind() {
        QFETCH(int, kind);
        QFETCH(QString, expected);
        auto player = newPlayer();
        player->PlayAlertSound(AlertKind(kind), defaults());
        QCOMPARE(plays(), expected.isEmpty() ? QStringList{} : QStringList{folder + expected});
    }

    // The stored path as the settings hold it, and the file it plays.
    void storedPaths_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("played"); // empty: nothing

        QTest::newRow("relative, backslashes")
            << R"(res\sounds\Default\warning.mp3)" << folder + "res/sounds/Default/warning.mp3";
        QTest::newRow("relative, slashes")
            << "res/sounds/Default/warning.mp3" << folder + "res/sounds/Default/warning.mp3";
        QTest::newRow("relative with ..")
            << "res/sounds/../sounds/Default/warning.mp3" << folder + "res/sounds/Default/warning.mp3";
        QTest::newRow("absolute") << folder + "elsewhere/own.wav" << folder + "elsewhere/own.wav";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("missing file") << "res/sounds/Default/gone.mp3"
                                      << "";
        QTest::newRow("a folder") << "res/sounds/Default"
                                  << "";
    }
    void storedPaths() {
        QFETCH(QString, stored);
        QFETCH(QString, played);
        writeFile(folder + "elsewhere/own.wav");

        // Through the alert, by its kind's setting.
        auto player = newPlayer();
        player->PlayAlertSound(AlertRecovery, SoundFiles{{}, {}, stored});
        QCOMPARE(plays(), played.isEmpty() ? QStringList{} : QStringList{played});

        // Through the options dialog's play button, which knows no Do Not Disturb.
        clock.now = QTime(23, 0);
        auto button = newPlayer();
        button->playFile(stored);
        QCOMPARE(plays(), played.isEmpty() ? QStringList{} : QStringList{played});
    }

    void newSoundTakesThePlaceOfThePlayingOne() {
        auto player = newPlayer();
        player->PlayAlertSound(AlertError, defaults());
        player->PlayAlertSound(AlertRecovery, defaults());
        QCOMPARE(made, 1);
        QCOMPARE(output->calls.mid(output->calls.size() - 2),
                 (QStringList{"stop", "play " + folder + "res/sounds/Default/recovery.mp3"}));
    }

    void unplayableFileReportedOncePerFile() {
        const QString bad = folder + "res/sounds/Default/error.mp3";
        const QString otherBad = folder + "res/sounds/Default/warning.mp3";
        unplayable = {bad, otherBad};
        auto player = newPlayer();
        QSignalSpy errors(player.get(), &AlertPlayer::errorToShow);

        // The failure comes after the call has returned; the caller's work is not cut short.
        player->PlayAlertSound(AlertError, defaults());
        QCOMPARE(errors.size(), 0);
        QTRY_COMPARE(errors.size(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), "Could not decode " + bad);

        // The same file again: not shown again.
        player->PlayAlertSound(AlertError, defaults());
        QCOMPARE(plays().size(), 2);
        QCoreApplication::processEvents(); // delivers the failure the media layer posted
        QCOMPARE(errors.size(), 1);

        // Another file that fails has its own message.
        player->playFile(R"(res\sounds\Default\warning.mp3)");
        QTRY_COMPARE(errors.size(), 2);

        // After the settings changed, the first one is shown once more.
        player->resetErrors();
        player->PlayAlertSound(AlertError, defaults());
        QTRY_COMPARE(errors.size(), 3);
        QCOMPARE(errors.at(2).at(0).toString(), "Could not decode " + bad);

        // A play button the user presses reports the file at every press, shown before or not.
        for (const int shown : {4, 5}) {
            player->playFile(R"(res\sounds\Default\warning.mp3)", AlertPlayer::ReportEveryFailure);
            QTRY_COMPARE(errors.size(), shown);
            QCOMPARE(errors.last().at(0).toString(), "Could not decode " + otherBad);
        }
        // An alert of that file after the presses is not shown again.
        player->PlayAlertSound(AlertWarning, defaults());
        QCoreApplication::processEvents();
        QCOMPARE(errors.size(), 5);
    }

    // Without an audio device a pressed play button says so; alerts say nothing while polls go on.
    void noDeviceToldToThePlayButton() {
        deviceless = true;
        auto player = newPlayer();
        QSignalSpy errors(player.get(), &AlertPlayer::errorToShow);
        player->PlayAlertSound(AlertError, defaults());
        QCoreApplication::processEvents();
        QCOMPARE(errors.size(), 0);
        for (const int told : {1, 2}) {
            player->playFile(R"(res\sounds\Default\warning.mp3)", AlertPlayer::ReportEveryFailure);
            QTRY_COMPARE(errors.size(), told);
            QCOMPARE(errors.last().at(0).toString(),
                     "No audio device is available: the sound cannot be played.");
        }
        deviceless = false;
    }
};

QTEST_GUILESS_MAIN(TestAlertPlayer)
#include "tst_alertplayer.moc"
