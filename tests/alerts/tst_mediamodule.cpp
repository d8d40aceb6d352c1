// The media module as the program loads it: from beside the executable, with one copy of the
// output interfaces, and a clear failure instead of sound where it cannot be used.
#include "client/core/AlertPlayer.h"
#include "client/core/MediaModule.h"
#include "common/ProgramNames.h"
#include "common/ValueCodec.h"
#include "tests/support/DemoService.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace quenwick;
using media::MediaModule;

namespace {

constexpr int playTimeout = 20000;

// Libraries the program must not have loaded before it plays or speaks anything.
const char* const mediaLibraries[] = {
    "libQt6Multimedia", "libQt6TextToSpeech", "libsndfile", "libpulse", "libgst", "libvorbis", "libmpg123",
    "quenwick-media",
    // Nor the transfer's: downloads run in the fetch helper, the offline check goes over D-Bus.
    "libcurl", "libssl", "libcrypto", "libgnutls", "libQt6Network", "libgio"};

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

QStringList mediaLibrariesIn(const QByteArray& text) {
    QStringList found;
    for (const char* name : mediaLibraries)
        if (text.contains(name))
            found << QString::fromLatin1(name);
    return found;
}

} // namespace

class TestMediaModule : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        writeFile(dir.filePath("not-a-library.so"), "These are words, not a library.\n");
        writeFile(dir.filePath("text.mp3"), "This is not a sound, only words in a file.\n");
        writeFile(dir.filePath("beep.wav"),
                  "Any file: the sound is not opened when the module is unusable.\n");
    }

    void unusableModuleFails_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << dir.filePath("nothing-here.so") << "is missing";
        QTest::newRow("not a library") << dir.filePath("not-a-library.so") << "cannot be loaded";
        QTest::newRow("no entry points")
            << QStringLiteral(MODULE_WITHOUT_ENTRY) << "not one this program can use";
        QTest::newRow("another version") << QStringLiteral(MODULE_OF_ANOTHER_VERSION) << "another version";
        QTest::newRow("relative path") << QStringLiteral("quenwick-media.so") << "full path";
    }
    // No crash and no silence without a word: the sound fails through the path a broken file
    // takes, speech through its own, and the picker still offers the common types.
    void unusableModuleFails() {
        QFETCH(QString, path);
        QFETCH(QString, reason);
        MediaModule module(path);
        QVERIFY(!module.isLoaded());
        QVERIFY2(module.errorString().contains(reason), qPrintable(module.errorString()));
        QVERIFY(module.errorString().contains(QDir::toNativeSeparators(path)));

        AlertPlayer player([&module] { return module.makeSound(); });
        QSignalSpy errors(&player, &AlertPlayer::errorToShow);
        player.playFile(dir.filePath("text.mp3"));
        QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, playTimeout);
        QCOMPARE(errors.first().at(0).toString(), module.errorString());
        // Once, as for a broken file, whichever sound comes next.
        player.playFile(dir.filePath("text.mp3"));
        player.PlayAlertSound(AlertError, SoundFiles{dir.filePath("beep.wav"), {}, {}});
        QTest::qWait(50);
        QCOMPARE(errors.size(), 1);
        // The Play button reports at every press.
        player.playFile(dir.filePath("beep.wav"), AlertPlayer::ReportEveryFailure);
        QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 2, playTimeout);

        std::unique_ptr<SpeechOutput> voice = module.makeSpeech();
        QSignalSpy failed(voice.get(), &SpeechOutput::failed);
        voice->say(QStringLiteral("OK"));
        QCOMPARE(failed.size(), 0); // never from inside say()
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, playTimeout);
        QCOMPARE(failed.first().at(0).toString(), module.errorString());

        QCOMPARE(module.soundFileFilter(), QStringLiteral("Sounds (*.mp3 *.wav *.ogg *.oga *.flac)"));
    }

    // The module beside this test, as Tolvane has it: its objects are the program's own
    // interfaces, so the signals connect, and a broken file fails with words naming it.
    void realModule() {
        MediaModule module(MediaModule::pathBesideProgram());
        QVERIFY2(module.isLoaded(), qPrintable(module.errorString()));

        const QString filter = module.soundFileFilter();
        for (const char* type : {"*.mp3", "*.wav", "*.ogg", "*.oga", "*.flac"})
            QVERIFY2(filter.contains(QLatin1String(type)), qPrintable(filter));
        QVERIFY(filter.startsWith(QLatin1String("Sounds (")));
        QVERIFY(!filter.contains(QLatin1String("*.raw")));

        std::unique_ptr<SoundOutput> made = module.makeSound();
        QVERIFY(made->metaObject()->inherits(&SoundOutput::staticMetaObject));
        QVERIFY(qobject_cast<SoundOutput*>(made.get()));

        SoundOutput* out = nullptr;
        AlertPlayer player([&module, &out] {
            std::unique_ptr<SoundOutput> o = module.makeSound();
            out = o.get();
            return o;
        });
        QSignalSpy errors(&player, &AlertPlayer::errorToShow);
        const QString broken = dir.filePath("text.mp3");
        // The options dialog's Play button reports at every press, an alert once.
        player.playFile(broken, AlertPlayer::ReportEveryFailure);
        QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, playTimeout);
        const QString message = errors.first().at(0).toString();
        QVERIFY2(
            message.startsWith(
                QStringLiteral("The sound file %1 cannot be played: ").arg(QDir::toNativeSeparators(broken))),
            qPrintable(message));
        QVERIFY(message.size() > message.indexOf(QLatin1String(": ")) + 2);
        player.playFile(broken, AlertPlayer::ReportEveryFailure);
        QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 2, playTimeout);
        QCOMPARE(errors.at(1).at(0).toString(), message);
        player.playFile(broken);
        QTest::qWait(50);
        QCOMPARE(errors.size(), 2);
        QVERIFY(out);

        std::unique_ptr<SpeechOutput> voice = module.makeSpeech();
        QVERIFY(qobject_cast<SpeechOutput*>(voice.get()));
        QSignalSpy finished(voice.get(), &SpeechOutput::finished);
        QSignalSpy failed(voice.get(), &SpeechOutput::failed);
        voice->say(QStringLiteral("OK"));
        QTRY_VERIFY_WITH_TIMEOUT(finished.size() + failed.size() > 0, 30000);
    }

    // The program's start costs none of the media libraries: it does not link them ...
    void programDoesNotLinkMedia() {
        QProcess readelf;
        readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), QStringLiteral(TOLVANE_PATH)});
        QVERIFY(readelf.waitForFinished(30000));
        QCOMPARE(readelf.exitCode(), 0);
        const QByteArray dynamic = readelf.readAllStandardOutput();
        QVERIFY(dynamic.contains("(NEEDED)"));
        QVERIFY(dynamic.contains("libQt6Widgets"));
        QCOMPARE(mediaLibrariesIn(dynamic), QStringList());
    }

    // ... and it does not load them while it starts and polls without a sound to play.
    void pollWithoutSoundLoadsNoMedia() {
        test::DemoService demo;
        QVERIFY2(demo.isRunning(), qPrintable(demo.errorString()));
        QTemporaryDir run;
        QVERIFY(run.isValid());
        const QString prog = run.filePath(QStringLiteral("prog"));
        const QString runtime = run.filePath(QStringLiteral("run"));
        for (const QString& folder : {prog, runtime, run.filePath("config"), run.filePath("tmp")})
            QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner));
        // The program folder is the executable's own: the program and its module are copied there.
        QVERIFY(QFile::copy(QStringLiteral(TOLVANE_PATH), prog + QStringLiteral("/Tolvane")));
        QVERIFY(QFile::copy(MediaModule::pathBesideProgram(),
                            prog + u'/' + QFileInfo(MediaModule::pathBesideProgram()).fileName()));
        QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + u'/' + fetchProgramName(),
                            prog + u'/' + fetchProgramName()));
        writeFile(prog + QStringLiteral("/settings.ini"),
                  "[User]\r\nUsername=" + EncodeText(test::DemoService::defaultUser) +
                      "\r\nAPI=" + EncodeText(test::DemoService::defaultKey) +
                      "\r\n[Main]\r\nActive=1\r\nInit=1\r\n[Alerts]\r\nUse=0\r\n"
                      "ErrorSound=none.mp3\r\nWarningSound=none.mp3\r\nRecoverySound=none.mp3\r\n"
                      "[Service]\r\nStatusBase=" +
                      demo.baseUrl().toUtf8() + "\r\n");

        QProcess tolvane;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), run.filePath("config"));
        env.insert(QStringLiteral("TMPDIR"), run.filePath("tmp"));
        tolvane.setProcessEnvironment(env);
        tolvane.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        tolvane.start(prog + QStringLiteral("/Tolvane"), {});
        QVERIFY2(tolvane.waitForStarted(), qPrintable(tolvane.errorString()));

        QTRY_VERIFY_WITH_TIMEOUT(demo.state().value(QStringLiteral("polls")).toInt() >= 1, 60000);
        // The answer is read and shown after the request has been counted.
        QTest::qWait(2000);
        QCOMPARE(tolvane.state(), QProcess::Running);
        QFile maps(QStringLiteral("/proc/%1/maps").arg(tolvane.processId()));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        QVERIFY(mapped.contains("libQt6Core"));
        QCOMPARE(mediaLibrariesIn(mapped), QStringList());

        tolvane.terminate();
        QVERIFY(tolvane.waitForFinished(30000));
    }
};

QTEST_MAIN(TestMediaModule)
#include "tst_mediamodule.moc"
