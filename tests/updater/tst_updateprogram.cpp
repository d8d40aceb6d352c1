// The real `update` program, started as Tolvane starts it: what its command line may carry, and
// what a kill at any moment leaves behind.
#include "common/UpdateJournal.h"
#include "tests/support/DemoService.h"
#include "tests/updater/ReleaseTools.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>
#include <csignal>
#include <memory>

using namespace quenwick::test;

namespace {

// These must match the program's status texts to the letter, because the tests search its output
// for them.
const QString versionInvalid = QStringLiteral("Update rejected: the version is not valid.");
const QString notFound = QStringLiteral("Update not found");
const QString complete = QStringLiteral("Setup complete");

// Contents and permission bits of everything below the folder.
FolderContents withModes(const QString& folder) {
    FolderContents contents = snapshot(folder);
    for (auto it = contents.begin(); it != contents.end(); ++it) {
        const QFileInfo info(folder + u'/' + it.key());
        // Appending the mode to the content makes a change of permissions alone count as a
        // difference. The digits are Qt's own flags in base 8, not a Unix mode: ReadOwner, 0x4000,
        // adds 40000 rather than 400.
        it.value() += " mode " + QByteArray::number(static_cast<int>(info.permissions()), 8) +
                      (info.isSymLink() ? " link" : "");
    }
    return contents;
}

// A missing or unreadable file gives the same empty result as an empty one, so initTestCase()
// checks the programs for emptiness.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Runs the built updater as a separate process against a local service and compares the program
// folder before and after. The service, the keys and the releases folder are shared by all tests;
// the program folder is new for each.
class TestUpdateProgram : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void hostileArguments_data();
    void hostileArguments();
    void killedAtRandomMoments();
    void killedWhileTheSignatureComes();

private:
    void installOldRelease();
    void writeFileWithMode(const QString& relative, const QByteArray& data, QFileDevice::Permissions mode);
    // Starts the program folder's `update` with the test seams and the arguments.
    void start(QProcess& process, const QStringList& arguments, const QByteArray& seams);

    // Declared before the service so that it is destroyed after it: the service is started on this
    // folder.
    QTemporaryDir releases_;
    std::unique_ptr<DemoService> service_;
    std::unique_ptr<ReleaseTools> tools_;
    std::unique_ptr<QTemporaryDir> root_;
    QString folder_;
    // Held in memory so that every reinstall and every archive carries the same bytes as the built
    // program.
    QByteArray updateProgram_;
    QByteArray fetchProgram_;
};

void TestUpdateProgram::initTestCase() {
    QVERIFY(releases_.isValid());
    tools_ = std::make_unique<ReleaseTools>();
    QVERIFY2(tools_->isValid(), qPrintable(tools_->errorString()));
    service_ = std::make_unique<DemoService>(QStringList{QStringLiteral("--releases"), releases_.path()});
    QVERIFY2(service_->isRunning(), qPrintable(service_->errorString()));
    updateProgram_ = fileBytes(QStringLiteral(UPDATE_PROGRAM));
    QVERIFY(!updateProgram_.isEmpty());
    // The download helper the build puts beside the program.
    fetchProgram_ =
        fileBytes(QFileInfo(QStringLiteral(UPDATE_PROGRAM)).dir().filePath(QStringLiteral("fetch")));
    QVERIFY(!fetchProgram_.isEmpty());
}

void TestUpdateProgram::init() {
    // Assigning the new folder destroys the previous one, along with whatever the last test left
    // in it.
    root_ = std::make_unique<QTemporaryDir>();
    QVERIFY(root_->isValid());
    folder_ = root_->filePath(QStringLiteral("Quenwick"));
    installOldRelease();
}

void TestUpdateProgram::writeFileWithMode(const QString& relative, const QByteArray& data,
                                          QFileDevice::Permissions mode) {
    const QString path = folder_ + u'/' + relative;
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(data), data.size());
    file.close();
    // The mode is set once the data is written, since some files end up read-only, and explicitly,
    // so that the umask has no say in it.
    QVERIFY(file.setPermissions(mode));
}

void TestUpdateProgram::installOldRelease() {
    // The random-kill test calls this each round, so leftovers of the last round must go before
    // the files are written again.
    QDir(folder_).removeRecursively();
    QVERIFY(QDir().mkpath(folder_));
    QVERIFY(QFile::setPermissions(folder_, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                               QFileDevice::ExeGroup));
    const auto program = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                         QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                         QFileDevice::ExeOther;
    const auto data = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    writeFileWithMode(QStringLiteral("Tolvane"), "old client", program);
    writeFileWithMode(QStringLiteral("update"), updateProgram_, program);
    writeFileWithMode(QStringLiteral("fetch"), fetchProgram_, program);
    // Not part of any archive and read-only, so it shows whether an update or a recovery disturbs
    // files it does not own.
    writeFileWithMode(QStringLiteral("keep.txt"), "not in the update", QFileDevice::ReadOwner);
    writeFileWithMode(QStringLiteral("gone.txt"), "the delete list removes it", data);
    writeFileWithMode(QStringLiteral("res/sounds/error.mp3"), "old sound", data);
    // Points the updater at the local service and at the key the test archives are signed with.
    writeFileWithMode(QStringLiteral("settings.ini"),
                      "[Service]\r\nStatusBase=" + service_->baseUrl().toUtf8() +
                          "\r\nUpdateKey=" + tools_->publicKeyLine().toUtf8() + "\r\n",
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void TestUpdateProgram::start(QProcess& process, const QStringList& arguments, const QByteArray& seams) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Replaces any seams inherited from the caller's environment, so only the ones passed here are
    // in force.
    env.insert(QStringLiteral("QUENWICK_TEST_SEAMS"), QString::fromLatin1(seams));
    process.setProcessEnvironment(env);
    process.start(folder_ + QStringLiteral("/update"), arguments);
    QVERIFY(process.waitForStarted());
}

// Killed while the signature's download stalls: nothing is left in the temporary folder, and what
// is left beside the archive goes at the next start.
void TestUpdateProgram::killedWhileTheSignatureComes() {
    const QString archive = releases_.filePath(QStringLiteral("tolvane_1.2.7z"));
    QVERIFY2(tools_->makeArchive(archive, {{QStringLiteral("Tolvane"), "new client"},
                                           {QStringLiteral("update"), updateProgram_}}),
             qPrintable(tools_->errorString()));
    QVERIFY2(tools_->sign(archive), qPrintable(tools_->errorString()));
    // Only the signature is held up, and for 60 seconds, longer than the 30 the test waits for it,
    // so the kill lands while it is still outstanding.
    QVERIFY(service_->setFault(QStringLiteral("/linux/tolvane_1.2.7z.minisig"), QStringLiteral("stall"),
                               {{"ms", 60000}}));
    const FolderContents before = withModes(folder_);
    QTemporaryDir temp;
    QTemporaryDir runtime; // Qt would make one in the temporary folder otherwise
    QVERIFY(temp.isValid() && runtime.isValid());
    {
        QProcess update;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The environment is built here rather than through start(), which has no way to pass the
        // two private folders.
        env.insert(QStringLiteral("QUENWICK_TEST_SEAMS"), QStringLiteral("fast"));
        env.insert(QStringLiteral("TMPDIR"), temp.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        update.setProcessEnvironment(env);
        update.start(folder_ + QStringLiteral("/update"), {QStringLiteral("1.2")});
        QVERIFY(update.waitForStarted());
        // A file with this prefix in the program folder is taken as the sign that the signature's
        // download has begun.
        const auto signatureComing = [&] {
            return !QDir(folder_).entryList({QStringLiteral("update.7z.minisig.*")}, QDir::Files).isEmpty();
        };
        // Also stops waiting when the program exits, so an early end fails at the next check
        // instead of after 30 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(signatureComing() || update.state() != QProcess::Running, 30000);
        QVERIFY2(signatureComing(), "the signature's download never began");
        ::kill(static_cast<pid_t>(update.processId()), SIGKILL);
        update.waitForFinished();
    }
    // The service is shared, so the stall must not outlast this test.
    QVERIFY(service_->clearFaults());
    // What only this run could have put there: the temporary folder is its own.
    QCOMPARE(QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).join(u' '),
             QString());
    // The helper it had forked holds a copy of the folder's lock until it dies with its parent.
    {
        QElapsedTimer waited;
        waited.start();
        // The probe lives only in this block, so it is gone before the next program starts and
        // wants the folder for itself.
        quenwick::UpdateLock probe;
        while (!probe.tryLock(folder_) && waited.elapsed() < 10000)
            QThread::msleep(5);
    }
    QProcess next;
    // Started without a version, the program has only the leftovers to deal with; the folder must
    // then equal the snapshot taken before the killed run.
    start(next, {}, "fast");
    QVERIFY(next.waitForFinished(30000));
    QCOMPARE(next.exitCode(), 0);
    QCOMPARE(withModes(folder_), before);
}

void TestUpdateProgram::hostileArguments_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("status");
    // The process number keeps test runs at the same time from sharing, and deleting, one folder.
    const QString pluginFolder = QDir::tempPath() + QStringLiteral("/quenwick-plugins-") +
                                 QString::number(QCoreApplication::applicationPid());
    // The first word is a valid version, so the run gets as far as looking for a release; the
    // words after it must have no effect.
    QTest::newRow("platform after a version") << QStringList{"1.1", "-platform", "offscreen"} << notFound;
    QTest::newRow("plugin path") << QStringList{"-platformpluginpath", pluginFolder, "-platform", "x"}
                                 << versionInvalid;
    QTest::newRow("display") << QStringList{"-display", ":99"} << versionInvalid;
    QTest::newRow("command separator") << QStringList{"1.1;x"} << versionInvalid;
    QTest::newRow("option") << QStringList{"-x"} << versionInvalid;
    QTest::newRow("blank inside") << QStringList{"1.1 x"} << versionInvalid;
    QTest::newRow("path step") << QStringList{"../1.1"} << versionInvalid;
    QTest::newRow("10 KB word") << QStringList{QString(10 * 1024, u'1')} << versionInvalid;
    QTest::newRow("65 characters") << QStringList{QString(65, u'1')} << versionInvalid;
    QTest::newRow("non-ASCII letter") << QStringList{QStringLiteral("1.1\u00e9")} << versionInvalid;
    // A marker that hostileArguments() recognises: a QString cannot hold the bytes, so the real
    // argument is made in a shell.
    QTest::newRow("invalid UTF-8") << QStringList{QStringLiteral("<invalid UTF-8>")} << versionInvalid;
}

// Qt reads none of the words (the platform is the environment's, no plugin is looked up in the
// named folder, the window opens), and a refused version changes nothing.
void TestUpdateProgram::hostileArguments() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, status);
    // Without this, a release left by another test could be found, and the row that expects no
    // update would fail.
    for (const QString& name : QDir(releases_.path()).entryList(QDir::Files))
        QFile::remove(releases_.filePath(name));
    // The second word whatever it means: the plugin folder in one row, but "-platform" or ":99" in
    // others. Only the plugin row has a folder made for it, so that a lookup there would find
    // something to read.
    const QString pluginFolder = arguments.size() > 1 ? arguments.at(1) : QString();
    if (arguments.first() == u"-platformpluginpath")
        QVERIFY(QDir().mkpath(pluginFolder + QStringLiteral("/platforms")));
    const FolderContents before = withModes(folder_);

    QProcess update;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUENWICK_TEST_SEAMS"), QStringLiteral("fast,status"));
    // The environment names one platform and the arguments name others, so the plugin that gets
    // loaded tells which of them Qt listened to. QT_DEBUG_PLUGINS writes those loads to standard
    // error, which is checked below.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("minimal"));
    env.insert(QStringLiteral("QT_DEBUG_PLUGINS"), QStringLiteral("1"));
    update.setProcessEnvironment(env);
    if (arguments.first() == u"<invalid UTF-8>") {
        // Bytes that no QString can carry: a shell hands them over.
        update.start(QStringLiteral("/bin/sh"),
                     {QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$(printf '1.\\377\\376')\""),
                      folder_ + QStringLiteral("/update")});
    } else {
        update.start(folder_ + QStringLiteral("/update"), arguments);
    }
    QVERIFY(update.waitForStarted());
    QByteArray out;
    QElapsedTimer waited;
    waited.start();
    // The newline belongs to the search so that a half-received line does not count. The loop also
    // ends when the program exits or after 60 seconds.
    while (!out.contains("status: " + status.toUtf8() + '\n') && waited.elapsed() < 60000 &&
           update.state() == QProcess::Running) {
        update.waitForReadyRead(100);
        out += update.readAllStandardOutput();
    }
    // Picks up what arrived between the last read and the end of the loop.
    out += update.readAllStandardOutput();
    if (update.state() == QProcess::Running) {
        update.kill();
        update.waitForFinished();
    }
    const QByteArray log = update.readAllStandardError();
    QVERIFY2(out.contains("status: " + status.toUtf8() + '\n'), out.constData());
    // Exactly one status: the expected text must not follow or precede another one.
    QCOMPARE(out.count("status: "), 1);
    QVERIFY2(log.contains("libqminimal"), "the platform plugin of the environment was not loaded");
    // Checks each platform plugin that was loaded, so a second one loaded beside the minimal one
    // fails too. Leaving out the first letter matches "Loaded" and "loaded".
    for (const QByteArray& line : log.split('\n')) {
        if (line.contains("oaded library") && line.contains("/platforms/"))
            QVERIFY2(line.contains("libqminimal"), line.constData());
    }
    if (!pluginFolder.isEmpty()) {
        QVERIFY2(!log.contains(pluginFolder.toUtf8()),
                 "Qt looked for plugins in the folder from the arguments");
        QDir(pluginFolder).removeRecursively();
    }
    QCOMPARE(withModes(folder_), before);
    // A refused version must not reach the network at all, whereas a valid but absent one may cost
    // up to two requests. The log is then cleared so that the next row counts from zero.
    QVERIFY(service_->requestLog().filter(QStringLiteral("/linux/")).size() <= (status == notFound ? 2 : 0));
    QVERIFY(service_->clearLog());
}

// The real updater killed at random moments, most of them inside its commit (slowed down by a few
// milliseconds per step so that the moments spread over it): after the next start the folder is
// the old release or the new one, byte for byte with its modes. Every tenth next start is a real
// start of `update` itself; the others call the recovery that both programs run at start.
void TestUpdateProgram::killedAtRandomMoments() {
    // Covers each kind of change: files replaced, a file added in new folders, and gone.txt
    // removed through the list in updscript.dat. The updater entry is the real program because
    // later starts run it from this folder.
    const FolderContents newRelease{{QStringLiteral("Tolvane"), "new client"},
                                    {QStringLiteral("update"), updateProgram_},
                                    {QStringLiteral("res/sounds/error.mp3"), "new sound"},
                                    {QStringLiteral("added/deep/new.txt"), "added"},
                                    {QStringLiteral("updscript.dat"), "gone.txt\r\n"}};
    const QString archive = releases_.filePath(QStringLiteral("tolvane_1.1.7z"));
    QVERIFY2(tools_->makeArchive(archive, newRelease, {QStringLiteral("-mx0")}),
             qPrintable(tools_->errorString()));
    QVERIFY2(tools_->sign(archive), qPrintable(tools_->errorString()));

    const FolderContents oldSnapshot = withModes(folder_);
    FolderContents newSnapshot;
    {
        // One undisturbed run defines what the new release looks like, modes included; every
        // killed round is compared with this result.
        QProcess update;
        start(update, {QStringLiteral("1.1")}, "fast,status");
        QByteArray out;
        while (!out.contains(("status: " + complete + '\n').toUtf8()) &&
               update.state() == QProcess::Running && update.waitForReadyRead(30000))
            out += update.readAllStandardOutput();
        QVERIFY2(out.contains(complete.toUtf8()), out.constData());
        update.kill();
        update.waitForFinished();
        newSnapshot = withModes(folder_);
        // If both snapshots were equal, each round would match both and the test would prove
        // nothing.
        QVERIFY(newSnapshot != oldSnapshot);
        QCOMPARE(fileBytes(folder_ + QStringLiteral("/Tolvane")), QByteArray("new client"));
        QVERIFY(!QFileInfo::exists(folder_ + QStringLiteral("/gone.txt")));
    }

    // The journal's presence is what the test takes as the sign that a commit is under way.
    const QString journal = folder_ + u'/' + QLatin1String(quenwick::updateNames::backupFolder) + u'/' +
                            QLatin1String(quenwick::updateNames::journalFile);
    constexpr int rounds = 50;
    constexpr int stepDelayMs = 3;
    int insideCommit = 0;
    int oldCount = 0;
    int newCount = 0;
    // A fixed seed repeats the same delays in every run, though the step a kill hits still depends
    // on the machine.
    QRandomGenerator random(20240611);
    for (int round = 0; round < rounds; ++round) {
        installOldRelease();
        QProcess update;
        start(update, {QStringLiteral("1.1")}, "fast,stepdelay=" + QByteArray::number(stepDelayMs));
        QElapsedTimer clock;
        clock.start();
        // Rounds 4, 9, 14 and so on, ten of the 50, are killed 0 to 599 ms after the start,
        // whatever the program is doing.
        if (round % 5 == 4) {
            // Anywhere in the run: the download, the check, the unpacking.
            QThread::msleep(random.bounded(600));
        } else {
            while (!QFileInfo::exists(journal) && clock.elapsed() < 30000 &&
                   update.state() == QProcess::Running)
                QThread::usleep(500);
            // 40 * 3 gives 0 to 119 ms after the journal was seen, which spreads the kills over
            // about 40 slowed steps.
            QThread::msleep(random.bounded(40 * stepDelayMs));
        }
        const bool journalAtKill = QFileInfo::exists(journal);
        ::kill(static_cast<pid_t>(update.processId()), SIGKILL);
        update.waitForFinished();
        insideCommit += journalAtKill ? 1 : 0;
        // A download helper the updater had forked holds a copy of the folder's lock until it
        // runs its program (and then dies with its parent), a moment that a busy machine stretches.
        {
            QElapsedTimer waited;
            waited.start();
            quenwick::UpdateLock probe;
            while (!probe.tryLock(folder_) && waited.elapsed() < 10000)
                QThread::msleep(5);
        }

        // Rounds 0, 10, 20, 30 and 40. They never coincide with the rounds killed at any moment,
        // which therefore always recover through the direct call.
        if (round % 10 == 0) {
            QProcess next;
            start(next, {}, "fast");
            QVERIFY(next.waitForFinished(30000));
            QCOMPARE(next.exitCode(), 0);
        } else {
            // Any result but Failed will do here, because a kill may leave nothing to recover; the
            // snapshots decide.
            QVERIFY(quenwick::recoverInterruptedUpdate(folder_) != quenwick::Recovery::Failed);
        }
        const FolderContents now = withModes(folder_);
        const bool isOld = now == oldSnapshot;
        const bool isNew = now == newSnapshot;
        if (!isOld && !isNew) {
            QStringList differences;
            // Lists the entries that match neither release. An empty list means a mixture of both
            // or a missing entry, since only what is present now is walked.
            for (auto it = now.begin(); it != now.end(); ++it)
                if (oldSnapshot.value(it.key()) != it.value() && newSnapshot.value(it.key()) != it.value())
                    differences << it.key();
            QFAIL(qPrintable(QStringLiteral("round %1: neither release; odd entries: %2")
                                 .arg(round)
                                 .arg(differences.join(QStringLiteral(", ")))));
        }
        oldCount += isOld ? 1 : 0;
        newCount += isNew ? 1 : 0;
    }
    qInfo("%d rounds: %d killed inside the commit, %d ended as the old release, %d as the new", rounds,
          insideCommit, oldCount, newCount);
    // 50 / 4 is 12 in whole numbers: with fewer hits than that, the rounds would pass without
    // having tested much recovery.
    QVERIFY2(insideCommit >= rounds / 4, "too few kills landed inside the commit");
    // The releases folder is shared, so version 1.1 must not stay on offer to the tests that
    // follow.
    QFile::remove(archive);
    QFile::remove(archive + QStringLiteral(".minisig"));
}

QTEST_GUILESS_MAIN(TestUpdateProgram)
#include "tst_updateprogram.moc"
