// A request to end from the system closes the real program as its own Close command does: the
// settings are saved and the named objects are left free for the next start.
#include "client/core/ProgramMutex.h"
#include "client/core/Texts.h"
#include "common/ValueCodec.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Without a network: already set up (no first-run dialog) and not polling. UsePopups is left out
// on purpose; only the closing save writes it.
constexpr char startSettings[] = "[Main]\r\nInit=1\r\nActive=0\r\n";

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class EndingTest : public QObject {
    Q_OBJECT

private slots:
    void signalClosesWithSettingsSaved_data();
    void signalClosesWithSettingsSaved();
};

void EndingTest::signalClosesWithSettingsSaved_data() {
    QTest::addColumn<int>("signal");
    // The log-in entry goes while the program runs, so the closing save finds the ticked box and
    // the entry at odds: it must register again without a box nobody could answer.
    QTest::addColumn<bool>("entryRemovedWhileRunning");
    // Polling a service that takes the request and never answers: the end must not wait for it.
    QTest::addColumn<bool>("duringDownload");
    QTest::newRow("SIGTERM") << int(SIGTERM) << false << false;
    QTest::newRow("SIGINT") << int(SIGINT) << false << false;
    QTest::newRow("SIGHUP") << int(SIGHUP) << false << false;
    QTest::newRow("SIGTERM, box and entry at odds") << int(SIGTERM) << true << false;
    QTest::newRow("SIGTERM during a stalled download") << int(SIGTERM) << false << true;
}

void EndingTest::signalClosesWithSettingsSaved() {
    QFETCH(int, signal);
    QFETCH(bool, entryRemovedWhileRunning);
    QFETCH(bool, duringDownload);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString prog = dir.filePath(QStringLiteral("prog"));
    const QString runtime = dir.filePath(QStringLiteral("run"));
    const QString config = dir.filePath(QStringLiteral("config"));
    const QString tmp = dir.filePath(QStringLiteral("tmp"));
    for (const QString& folder : {prog, runtime, config, tmp})
        QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::setPermissions(runtime,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

    // The program folder is the executable's own, so the program runs from a copy.
    const QString program = prog + QStringLiteral("/Tolvane");
    QVERIFY(QFile::copy(QStringLiteral(TOLVANE_PATH), program));
    // Its download helper, which the build puts beside it.
    QVERIFY(QFile::copy(QFileInfo(QStringLiteral(TOLVANE_PATH)).dir().filePath(QStringLiteral("fetch")),
                        prog + QStringLiteral("/fetch")));
    const QString settings = prog + QStringLiteral("/settings.ini");
    // Takes connections (the system does, with nobody accepting) and never answers.
    QTcpServer stalled;
    {
        QFile f(settings);
        QVERIFY(f.open(QIODevice::WriteOnly));
        if (duringDownload) {
            QVERIFY(stalled.listen(QHostAddress::LocalHost));
            f.write("[Main]\r\nInit=1\r\nActive=1\r\n[User]\r\nUsername=" + quenwick::EncodeText("ann") +
                    "\r\nAPI=" + quenwick::EncodeText("secret") +
                    "\r\n[Service]\r\nStatusBase=http://127.0.0.1:" +
                    QByteArray::number(stalled.serverPort()) + "\r\n");
        } else {
            f.write(startSettings);
        }
    }

    const QString entry = config + QStringLiteral("/autostart/Quenwick.desktop");
    if (entryRemovedWhileRunning) {
        QVERIFY(QDir().mkpath(config + QStringLiteral("/autostart")));
        QFile f(entry);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Desktop Entry]\nType=Application\nName=Zarnell Quenwick\nExec=\"" +
                QFile::encodeName(program) + "\"\n");
    }

    const QString name = QString::fromUtf8(quenwick::texts::mutexName);
    const QString server = runtime + u'/' + name;
    const QString lock = server + QStringLiteral(".lock");
    const QString global = tmp + QStringLiteral("/Global\\") + name;

    QProcess tolvane;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    env.insert(QStringLiteral("TMPDIR"), tmp);
    tolvane.setProcessEnvironment(env);
    tolvane.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tolvane.start(program, {});
    QVERIFY2(tolvane.waitForStarted(), qPrintable(tolvane.errorString()));

    // Running means answering a second start's hand-over, which only the event loop does, after
    // the signals are watched; the socket alone appears earlier.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    QTRY_VERIFY_WITH_TIMEOUT(quenwick::ProgramMutexes::handOver(name), 60000);
    QVERIFY(QFile::exists(server));
    QVERIFY(QFile::exists(global));
    QCOMPARE(tolvane.state(), QProcess::Running);
    QVERIFY2(!readAll(settings).contains("UsePopups"), "written before the signal: proves nothing");

    if (entryRemovedWhileRunning)
        QVERIFY(QFile::remove(entry));
    // The shown window polls a second after start-up.
    if (duringDownload)
        QVERIFY2(stalled.waitForNewConnection(30000), "no poll reached the service");
    QElapsedTimer ending;
    ending.start();
    QCOMPARE(::kill(static_cast<pid_t>(tolvane.processId()), signal), 0);
    // Well under the 20 s a stalled transfer is given: a program that waited for it fails.
    QVERIFY2(tolvane.waitForFinished(duringDownload ? 10000 : 30000), "the program did not end");
    if (duringDownload)
        qInfo("ended %lld ms after the signal", static_cast<long long>(ending.elapsed()));
    QCOMPARE(tolvane.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tolvane.exitCode(), 0);

    const QByteArray saved = readAll(settings);
    QVERIFY2(saved.contains("UsePopups=1"), saved.constData());
    QVERIFY2(saved.contains("Init=1"), saved.constData());
    QVERIFY2(saved.contains(duringDownload ? "Active=1" : "Active=0"), saved.constData());
    // The cancelled download leaves neither the response nor its temporary file.
    QCOMPARE(QDir(prog).entryList({QStringLiteral("rec.dat*")}, QDir::Files | QDir::Hidden), QStringList());
    if (entryRemovedWhileRunning)
        QVERIFY2(readAll(entry).contains("Exec=\"" + QFile::encodeName(program) + "\"\n"),
                 readAll(entry).constData());
    else
        QVERIFY(!QFile::exists(entry));

    QVERIFY(!QFile::exists(server));
    QVERIFY(!QFile::exists(global));
    // The lock file stays by design; what matters is that the next start can take it.
    const int fd = ::open(QFile::encodeName(lock).constData(), O_RDWR | O_CLOEXEC);
    QVERIFY(fd >= 0);
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    QVERIFY(free);
}

QTEST_GUILESS_MAIN(EndingTest)
#include "tst_ending.moc"
