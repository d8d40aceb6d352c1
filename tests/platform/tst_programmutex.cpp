#include "client/core/NamedObjects.h"
#include "client/core/ProgramMutex.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace quenwick;

namespace {

constexpr uid_t nobody = 65534;

QByteArray path8(const QString& p) {
    return QFile::encodeName(p);
}

int openDescriptors() {
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)
                   .size());
}

sockaddr_un addressOf(const QByteArray& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(),
                std::min(size_t(path.size()), sizeof address.sun_path - 1));
    return address;
}

// A client that connects and then only listens, as a stuck or hostile process would.
int connectSilently(const QByteArray& path) {
    const sockaddr_un address = addressOf(path);
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s >= 0 && ::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// The holder has closed its end: the client reads the end of the stream, and nothing before it.
bool hungUp(int s) {
    pollfd p{s, POLLIN, 0};
    char byte = 0;
    return ::poll(&p, 1, 0) == 1 && ::recv(s, &byte, 1, MSG_DONTWAIT) == 0;
}

// One start of the test program; whatever a test found, it does not outlive the test.
struct Start {
    Start() = default;
    Start(Start&&) = default;
    ~Start() {
        if (process && process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    std::unique_ptr<QProcess> process;
    QByteArray output;
};

} // namespace

class ProgramMutexTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { base_ = QDir::tempPath(); }
    void init();
    void holderTakesAHandOver();
    void simultaneousStartsGiveOneHolder_data();
    void simultaneousStartsGiveOneHolder();
    void runtimeFolderIsTheUsersOwn_data();
    void runtimeFolderIsTheUsersOwn();
    void squattedFallbackFolder_data();
    void squattedFallbackFolder();
    void holderThatDoesNotAnswer();
    void serverOfAnotherUserIsNotBelieved_data();
    void serverOfAnotherUserIsNotBelieved();
    void onlyWholeRequestsAreAnswered_data();
    void onlyWholeRequestsAreAnswered();
    void silentPeersDoNotHoldTheHolder_data();
    void silentPeersDoNotHoldTheHolder();
    void whatWasLeftAtTheServerPath_data();
    void whatWasLeftAtTheServerPath();
    void peerOfAnotherUserIsNotAnswered_data();
    void peerOfAnotherUserIsNotAnswered();
    void plantedAtTheGlobalPath_data();
    void plantedAtTheGlobalPath();

private:
    std::vector<Start> startTogether(int count);
    // A second start, from another thread while this one's loop runs, is answered and shown.
    void handOverIsAnswered(QSignalSpy& shown);
    QString runtime() const { return runtime_->path(); }

    QString fallback() const { return cache_->filePath(QStringLiteral("quenwick-runtime")); }

    std::unique_ptr<QTemporaryDir> runtime_, temp_, cache_;
    QString name_;
    QString base_; // the temporary folder before the tests point TMPDIR elsewhere
};

void ProgramMutexTest::handOverIsAnswered(QSignalSpy& shown) {
    std::atomic<bool> answered = false;
    std::thread start([&] { answered = ProgramMutexes::handOver(name_, 5000); });
    const bool shownOnce = QTest::qWaitFor([&] { return shown.count() == 1; }, 5000);
    start.join(); // before any check returns: a thread left joinable ends the test program
    QVERIFY(shownOnce);
    QVERIFY(answered);
}

void ProgramMutexTest::init() {
    runtime_ = std::make_unique<QTemporaryDir>(base_ + QStringLiteral("/runtime-XXXXXX"));
    temp_ = std::make_unique<QTemporaryDir>(base_ + QStringLiteral("/temp-XXXXXX"));
    cache_ = std::make_unique<QTemporaryDir>(base_ + QStringLiteral("/cache-XXXXXX"));
    QVERIFY(runtime_->isValid() && temp_->isValid() && cache_->isValid());
    QVERIFY(QFile::setPermissions(runtime(),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    qputenv("XDG_RUNTIME_DIR", path8(runtime()));
    qputenv("TMPDIR", path8(temp_->path()));
    qputenv("XDG_CACHE_HOME", path8(cache_->path()));
    name_ = QStringLiteral("QWTEST%1mutex").arg(QRandomGenerator::global()->generate());
}

void ProgramMutexTest::holderTakesAHandOver() {
    QVERIFY(!ProgramMutexes::handOver(name_, 300));
    const QString global = temp_->filePath(QStringLiteral("Global\\") + name_);
    {
        ProgramMutexes holder(name_);
        QVERIFY(holder.holdsSessionObject());
        QVERIFY(holder.holdsGlobalObject());
        // Others may find and share the system-wide object, not write it.
        QCOMPARE(QFile::permissions(global) & (QFileDevice::WriteGroup | QFileDevice::WriteOther),
                 QFileDevice::Permissions());
        QVERIFY(QFile::permissions(global) & QFileDevice::ReadOther);
        ProgramMutexes second(name_); // the same user's second start, here a second object
        QVERIFY(!second.holdsSessionObject());
        QVERIFY(second.holdsGlobalObject());

        QSignalSpy shown(&holder, &ProgramMutexes::showRequested);
        handOverIsAnswered(shown);
        if (QTest::currentTestFailed())
            return;
    }
    QVERIFY(!ProgramMutexes::handOver(name_, 300));
    QVERIFY(!QFile::exists(global));
}

std::vector<Start> ProgramMutexTest::startTogether(int count) {
    std::vector<Start> starts(static_cast<size_t>(count));
    for (Start& s : starts) {
        s.process = std::make_unique<QProcess>();
        s.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        s.process->start(QStringLiteral(INSTANCE_STARTER), {name_});
    }
    // Each start either says it holds, or ends after handing over.
    QDeadlineTimer deadline(60000);
    for (Start& s : starts) {
        while (!deadline.hasExpired() && !s.output.contains("holder") &&
               s.process->state() != QProcess::NotRunning) {
            s.process->waitForReadyRead(100);
            s.output += s.process->readAllStandardOutput();
        }
        s.output += s.process->readAllStandardOutput();
    }
    return starts;
}

void ProgramMutexTest::simultaneousStartsGiveOneHolder_data() {
    QTest::addColumn<bool>("killedHolderBefore");
    QTest::newRow("clean") << false;
    QTest::newRow("after kill -9 of a holder") << true;
}

void ProgramMutexTest::simultaneousStartsGiveOneHolder() {
    QFETCH(bool, killedHolderBefore);
    if (killedHolderBefore) {
        auto first = startTogether(1);
        QVERIFY(first[0].output.contains("holder"));
        first[0].process->kill();
        QVERIFY(first[0].process->waitForFinished(10000));
        QVERIFY(QFile::exists(QDir(runtime()).filePath(name_))); // its server's socket is left behind
    }
    for (int round = 0; round < 3; ++round) {
        auto starts = startTogether(20);
        Start* holder = nullptr;
        for (Start& s : starts) {
            if (!s.output.contains("holder"))
                continue;
            QVERIFY2(!holder, "two holders");
            holder = &s;
        }
        QVERIFY2(holder, "no holder");
        for (Start& s : starts) {
            if (&s == holder)
                continue;
            QVERIFY(s.process->state() == QProcess::NotRunning || s.process->waitForFinished(30000));
            QCOMPARE(s.process->exitStatus(), QProcess::NormalExit);
            QCOMPARE(s.process->exitCode(), 0);
            QCOMPARE(s.output + s.process->readAllStandardOutput(), QByteArray("handed\n"));
        }
        holder->process->closeWriteChannel();
        QVERIFY(holder->process->waitForFinished(30000));
        QCOMPARE(holder->output + holder->process->readAllStandardOutput(), QByteArray("holder\nshown 19\n"));
    }
}

void ProgramMutexTest::runtimeFolderIsTheUsersOwn_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("ownedByAnother");
    QTest::addColumn<bool>("used");
    QTest::newRow("own, owner only") << 0700 << false << true;
    QTest::newRow("own, open to all") << 0777 << false << false;
    QTest::newRow("own, readable by the group") << 0750 << false << false;
    QTest::newRow("another user's") << 0700 << true << false;
}

void ProgramMutexTest::runtimeFolderIsTheUsersOwn() {
    QFETCH(int, mode);
    QFETCH(bool, ownedByAnother);
    QFETCH(bool, used);
    if (ownedByAnother && ::geteuid() != 0)
        QSKIP("giving a folder to another user needs root");
    const QString folder = runtime_->filePath(QStringLiteral("xdg"));
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(::chmod(path8(folder).constData(), mode_t(mode)) == 0);
    if (ownedByAnother)
        QVERIFY(::chown(path8(folder).constData(), nobody, nobody) == 0);
    qputenv("XDG_RUNTIME_DIR", path8(folder));
    const QString server = platform::sessionServerName(name_);
    if (used) {
        QCOMPARE(server, folder + u'/' + name_);
        return;
    }
    // Instead, a folder of our own in the user's cache, made owner-only.
    const QString own = fallback();
    QCOMPARE(server, own + u'/' + name_);
    struct stat st {};
    QVERIFY(::lstat(path8(own).constData(), &st) == 0);
    QCOMPARE(st.st_uid, ::geteuid());
    QCOMPARE(st.st_mode & 0777, mode_t(0700));
    ProgramMutexes holder(name_);
    QVERIFY(holder.holdsSessionObject());
}

void ProgramMutexTest::squattedFallbackFolder_data() {
    QTest::addColumn<QString>("squatted"); // what another user made first
    QTest::addColumn<bool>("guarded");
    QTest::newRow("the shared temporary folder's") << "temp" << true;
    QTest::newRow("the private folder itself") << "cache" << false;
    QTest::newRow("the private folder, left open to all") << "open" << false;
}

// The session gives no runtime folder and another user took a name first: one start of twenty
// runs; where no private place is left, each start says so instead of running silently.
void ProgramMutexTest::squattedFallbackFolder() {
    QFETCH(QString, squatted);
    QFETCH(bool, guarded);
    if (squatted != u"open" && ::geteuid() != 0)
        QSKIP("giving a folder to another user needs root");
    qputenv("XDG_RUNTIME_DIR", path8(temp_->path())); // shared with others: not the user's own
    QVERIFY(QFile::setPermissions(temp_->path(), QFileDevice::Permissions(0x7777)));
    const QString taken =
        squatted == u"temp" ? temp_->filePath(QStringLiteral("quenwick-%1").arg(::geteuid())) : fallback();
    QVERIFY(QDir().mkdir(taken));
    if (squatted == u"open")
        QVERIFY(::chmod(path8(taken).constData(), 0777) == 0);
    else
        QVERIFY(::chown(path8(taken).constData(), nobody, nobody) == 0);

    auto starts = startTogether(20);
    if (!guarded) {
        for (Start& s : starts) {
            QVERIFY(s.process->state() == QProcess::NotRunning || s.process->waitForFinished(30000));
            QCOMPARE(s.output + s.process->readAllStandardOutput(), QByteArray("unguarded\n"));
        }
        QCOMPARE(QDir(taken).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
                 QStringList());
        return;
    }
    int holders = 0;
    for (Start& s : starts) {
        if (s.output.contains("holder")) {
            ++holders;
            s.process->closeWriteChannel();
        }
        QVERIFY(s.process->state() == QProcess::NotRunning || s.process->waitForFinished(30000));
        s.output += s.process->readAllStandardOutput();
        QVERIFY2(s.output == "handed\n" || s.output == "holder\nshown 19\n", s.output.constData());
    }
    QCOMPARE(holders, 1);
    QVERIFY(QFile::exists(fallback() + u'/' + name_ + QStringLiteral(".lock")));
    QCOMPARE(QDir(taken).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), QStringList());
}

// A process that holds the lock but never answers: the start gives up after its time, says so,
// and does not run.
void ProgramMutexTest::holderThatDoesNotAnswer() {
    const QByteArray lock = path8(platform::sessionServerName(name_) + QStringLiteral(".lock"));
    const int fd = ::open(lock.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(fd >= 0);
    QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ProgramMutexes::Claim how = ProgramMutexes::Claim::Holder;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("did not answer")));
    const auto mutexes = ProgramMutexes::claim(name_, 300, &how);
    ::close(fd);
    QVERIFY(!mutexes);
    QCOMPARE(how, ProgramMutexes::Claim::NotAnswering);
    QCOMPARE(ProgramMutexes::claimMessage(how),
             QStringLiteral("Tolvane is already running but does not answer."));
}

void ProgramMutexTest::serverOfAnotherUserIsNotBelieved_data() {
    QTest::addColumn<bool>("asAnother");
    QTest::newRow("server of this user") << false;
    QTest::newRow("server of another user") << true;
}

// A stand-in server that answers every request as the program would, but runs as another user.
void ProgramMutexTest::serverOfAnotherUserIsNotBelieved() {
    QFETCH(bool, asAnother);
    if (::geteuid() != 0)
        QSKIP("acting as another user needs root");
    const QByteArray path = path8(platform::sessionServerName(name_));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    QVERIFY(size_t(path.size()) < sizeof address.sun_path);
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    int ready[2];
    QVERIFY(::pipe(ready) == 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // The credentials a client sees are those of the listen() call, made after giving up root.
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ::_exit(1);
        if (asAnother && (::setgid(nobody) != 0 || ::setuid(nobody) != 0))
            ::_exit(1);
        if (::listen(s, 4) != 0 || ::write(ready[1], "r", 1) != 1)
            ::_exit(1);
        for (;;) {
            const int c = ::accept(s, nullptr, nullptr);
            char buffer[64];
            if (c >= 0 && ::read(c, buffer, sizeof buffer) > 0 && ::write(c, "ok\n", 3) == 3)
                ::close(c);
        }
    }
    QVERIFY(child > 0);
    ::close(ready[1]);
    char byte = 0;
    const bool listening = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    const bool answered = listening && ProgramMutexes::handOver(name_, 3000);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::unlink(path.constData());
    QVERIFY(listening);
    QCOMPARE(answered, !asAnother);
}

void ProgramMutexTest::onlyWholeRequestsAreAnswered_data() {
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("rest"); // sent once the first part was not answered
    QTest::addColumn<bool>("dropped");
    QTest::newRow("cut short, then completed") << QByteArray("sh") << QByteArray("ow\n") << false;
    QTest::newRow("without its line end, then ended") << QByteArray("show") << QByteArray("\n") << false;
    QTest::newRow("another message") << QByteArray("shout\n") << QByteArray() << true;
    QTest::newRow("too long for a message") << QByteArray(100, 's') << QByteArray() << true;
    QTest::newRow("a whole line, too long") << QByteArray(70, 's') + '\n' << QByteArray() << true;
}

void ProgramMutexTest::onlyWholeRequestsAreAnswered() {
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, rest);
    QFETCH(bool, dropped);
    ProgramMutexes holder(name_);
    QVERIFY(holder.holdsSessionObject());
    QSignalSpy shown(&holder, &ProgramMutexes::showRequested);
    QLocalSocket client;
    client.connectToServer(platform::sessionServerName(name_));
    QTRY_COMPARE(client.state(), QLocalSocket::ConnectedState);
    client.write(first);
    client.flush();
    if (dropped) {
        QTRY_COMPARE(client.state(), QLocalSocket::UnconnectedState);
        QCOMPARE(client.readAll(), QByteArray());
        QCOMPARE(shown.count(), 0);
        return;
    }
    // Nothing to wait for here but time: an answer, if it came, would come within it.
    QTest::qWait(200);
    QCOMPARE(client.bytesAvailable(), 0);
    QCOMPARE(shown.count(), 0);
    client.write(rest);
    client.flush();
    QTRY_COMPARE(shown.count(), 1);
    QTRY_VERIFY(client.canReadLine());
    QCOMPARE(client.readLine(), QByteArray("ok\n"));
}

void ProgramMutexTest::silentPeersDoNotHoldTheHolder_data() {
    QTest::addColumn<int>("silent");
    QTest::newRow("one") << 1;
    QTest::newRow("a flood") << 200;
}

// Connections that never send a request neither keep a second start from being answered nor
// keep their descriptors: each is closed once its time is up, or sooner to make room.
void ProgramMutexTest::silentPeersDoNotHoldTheHolder() {
    QFETCH(int, silent);
    ProgramMutexes holder(name_);
    QVERIFY(holder.holdsSessionObject());
    QSignalSpy shown(&holder, &ProgramMutexes::showRequested);
    const int before = openDescriptors();
    std::vector<int> peers;
    for (int i = 0; i < silent; ++i) {
        peers.push_back(connectSilently(path8(platform::sessionServerName(name_))));
        QVERIFY(peers.back() >= 0);
    }
    handOverIsAnswered(shown);
    if (QTest::currentTestFailed())
        return;
    for (const int s : peers)
        QTRY_VERIFY_WITH_TIMEOUT(hungUp(s), 15000);
    for (const int s : peers)
        ::close(s);
    QTRY_COMPARE(openDescriptors(), before);
}

void ProgramMutexTest::whatWasLeftAtTheServerPath_data() {
    QTest::addColumn<QString>("left");
    QTest::newRow("the socket of a killed holder") << "socket";
    QTest::newRow("a link to a file") << "file";
    QTest::newRow("a link to nowhere") << "nowhere";
    QTest::newRow("a link to a folder") << "folder";
}

// What sits at the server's path when the lock is taken is the leftover of an earlier holder and
// is replaced; a link there is replaced itself, never followed to whatever it points at.
void ProgramMutexTest::whatWasLeftAtTheServerPath() {
    QFETCH(QString, left);
    const QByteArray path = path8(platform::sessionServerName(name_));
    const QString target = temp_->filePath(QStringLiteral("target"));
    if (left == u"socket") {
        const sockaddr_un address = addressOf(path);
        const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0);
        QVERIFY(::listen(s, 1) == 0);
        ::close(s); // as a killed process's descriptors are closed, its file is left
    } else {
        if (left == u"file") {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write("kept"), 4);
        } else if (left == u"folder") {
            QVERIFY(QDir().mkdir(target));
        }
        QVERIFY(::symlink(path8(target).constData(), path.constData()) == 0);
    }
    {
        ProgramMutexes holder(name_);
        QVERIFY(holder.holdsSessionObject());
        struct stat st {};
        QVERIFY(::lstat(path.constData(), &st) == 0);
        QVERIFY(S_ISSOCK(st.st_mode));
        QCOMPARE(st.st_mode & 077, mode_t(0)); // no one else may connect
        QSignalSpy shown(&holder, &ProgramMutexes::showRequested);
        handOverIsAnswered(shown);
        if (QTest::currentTestFailed())
            return;
    }
    if (left == u"file") {
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("kept"));
    } else if (left == u"folder") {
        QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
                 QStringList());
    } else if (left == u"nowhere") {
        QVERIFY(!QFileInfo::exists(target));
    }
    QCOMPARE(QDir(temp_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size(),
             left == u"file" || left == u"folder" ? 1 : 0); // the target alone
}

void ProgramMutexTest::peerOfAnotherUserIsNotAnswered_data() {
    QTest::addColumn<bool>("asAnother");
    QTest::newRow("the same user") << false;
    QTest::newRow("another user") << true;
}

// The holder answers only a peer of its own user, whatever the rights on its folder and socket: a
// peer of another user that gets through gets no answer and brings up nothing.
void ProgramMutexTest::peerOfAnotherUserIsNotAnswered() {
    QFETCH(bool, asAnother);
    if (::geteuid() != 0)
        QSKIP("acting as another user needs root");
    ProgramMutexes holder(name_);
    QVERIFY(holder.holdsSessionObject());
    QSignalSpy shown(&holder, &ProgramMutexes::showRequested);
    const QByteArray path = path8(platform::sessionServerName(name_));
    // Open to all, as a mistaken umask or a hostile change would leave them: only the peer check stands.
    QVERIFY(::chmod(path8(runtime()).constData(), 0711) == 0);
    QVERIFY(::chmod(path.constData(), 0666) == 0);
    const sockaddr_un address = addressOf(path);
    const pid_t child = ::fork();
    if (child == 0) {
        if (asAnother && (::setgid(nobody) != 0 || ::setuid(nobody) != 0))
            ::_exit(1);
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (s < 0 || ::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            ::_exit(1);
        if (::write(s, "show\n", 5) != 5)
            ::_exit(1);
        pollfd p{s, POLLIN, 0};
        char buffer[8] = {};
        const bool answered = ::poll(&p, 1, 3000) == 1 && ::recv(s, buffer, sizeof buffer - 1, 0) > 0;
        ::_exit(answered && std::strcmp(buffer, "ok\n") == 0 ? 0 : 2);
    }
    QVERIFY(child > 0);
    int status = 0;
    bool ended = false;
    const auto reaped = [&] { return ended || (ended = ::waitpid(child, &status, WNOHANG) == child); };
    // The holder answers from this event loop while the peer waits.
    QTRY_VERIFY_WITH_TIMEOUT(reaped(), 15000);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), asAnother ? 2 : 0);
    QCOMPARE(shown.count(), asAnother ? 0 : 1);
}

void ProgramMutexTest::plantedAtTheGlobalPath_data() {
    QTest::addColumn<QString>("planted");
    QTest::addColumn<bool>("foreign");   // made by another user (the test runs as root)
    QTest::addColumn<bool>("byAnother"); // the start runs as another user (the test runs as root)
    QTest::addColumn<bool>("shared");    // the start shares it as the system-wide object
    QTest::newRow("a FIFO") << "fifo" << false << false << false;
    QTest::newRow("another user's FIFO") << "fifo" << true << false << false;
    QTest::newRow("a FIFO, started by another user") << "fifo" << false << true << false;
    QTest::newRow("a link to a file") << "link" << false << false << false;
    QTest::newRow("a folder") << "folder" << false << false << false;
    QTest::newRow("another user's file that all may write") << "writable" << true << false << false;
    QTest::newRow("another user's object") << "object" << true << false << true;
}

// Whatever another user put at the system-wide object's path in the shared temporary folder, a
// start neither waits on it nor uses what is not the program's object; it runs as it would
// without one. A start that hung would say nothing before the deadline.
void ProgramMutexTest::plantedAtTheGlobalPath() {
    QFETCH(QString, planted);
    QFETCH(bool, foreign);
    QFETCH(bool, byAnother);
    QFETCH(bool, shared);
    if ((foreign || byAnother) && ::geteuid() != 0)
        QSKIP("another user needs root");
    const QByteArray path = path8(temp_->filePath(QStringLiteral("Global\\") + name_));
    const QByteArray target = path8(temp_->filePath(QStringLiteral("target")));
    if (planted == u"fifo") {
        QVERIFY(::mkfifo(path.constData(), 0644) == 0);
    } else if (planted == u"link") {
        QFile file(QFile::decodeName(target));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(::symlink(target.constData(), path.constData()) == 0);
    } else if (planted == u"folder") {
        QVERIFY(::mkdir(path.constData(), 0755) == 0);
    } else {
        QFile file(QFile::decodeName(path));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(::chmod(path.constData(), planted == u"writable" ? 0666 : 0644) == 0);
    }
    if (foreign)
        QVERIFY(::lchown(path.constData(), nobody, nobody) == 0);
    struct stat before {};
    QVERIFY(::lstat(path.constData(), &before) == 0);
    if (byAnother) {
        // A shared temporary folder, as /tmp is; the other user has no private place for a lock
        // here, so the start runs unguarded once it has passed the system-wide object.
        QVERIFY(::chmod(path8(temp_->path()).constData(), 01777) == 0);
        QProcess start;
        start.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        start.setChildProcessModifier([] {
            if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
                ::_exit(9);
        });
        start.start(QStringLiteral(INSTANCE_STARTER), {name_});
        const bool ended = start.waitForFinished(30000);
        if (!ended)
            start.kill();
        QVERIFY2(ended, "the start waited on what was planted");
        QCOMPARE(start.readAllStandardOutput(), QByteArray("unguarded\n"));
    } else {
        auto starts = startTogether(1);
        QVERIFY2(starts[0].output.startsWith("holder"), starts[0].output.constData());
        if (shared) {
            // The holder shares the object: nobody may take it alone meanwhile.
            const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
            QVERIFY(fd >= 0);
            const bool alone = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            ::close(fd);
            QVERIFY(!alone);
        }
        starts[0].process->closeWriteChannel();
        QVERIFY(starts[0].process->waitForFinished(15000));
    }
    if (shared)
        return; // the last holder of a shared object removes its name, as a mutex goes
    // Not ours, so neither changed nor removed.
    struct stat after {};
    QVERIFY(::lstat(path.constData(), &after) == 0);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_uid, before.st_uid);
}

QTEST_GUILESS_MAIN(ProgramMutexTest)
#include "tst_programmutex.moc"
