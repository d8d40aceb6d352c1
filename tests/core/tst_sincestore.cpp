// Since-times kept across a restart: where the file goes, what it may be, and that a file that is
// not ours, not whole or not what a save writes is never taken.
#include "client/core/SinceStore.h"
#include "client/core/TargetHistory.h"
#include "tests/support/ShortAnswer.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace quenwick;

namespace {

// A set instant in place of the clock, so the times a history hands out can be compared exactly.
const QDateTime start(QDate(2026, 3, 2), QTime(10, 0));

// A history whose targets are one answer old, then one with a change: both kinds of time.
void twoAnswers(TargetHistory& history, const QString& first, const QString& second) {
    // The first update can't tell when a status began, only that it was seen then. After the
    // second, ten minutes later, a target whose status differs has a known time. With "7D 3U -2W"
    // and then "7D 3D -2W" that is target 3 alone.
    Targets targets;
    test::makeTargets(targets, first);
    history.update(targets, start);
    test::makeTargets(targets, second);
    history.update(targets, start.addSecs(600));
}

// A short or failed write gives false, so a test can't go on with half a file. The folder has to
// exist already, as QFile makes none.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A failed open gives a text of its own, not empty bytes, which would pass for the content of the
// "empty" row.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

// lstat looks at a link itself and not at what it names. The mask drops the file type and leaves
// the permission bits; a path that can't be looked at gives 0, which matches none of the modes
// expected here.
mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Reading what the store refuses gives nothing, and says why.
void expectIgnored(const SinceStore& store, const char* why) {
    // The message has to be announced before load() logs it, or failOnWarning from init() fails
    // the test. The text is escaped and not anchored, so a literal part of the warning is enough.
    // If the warning doesn't come, the test fails too.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(why)));
    QVERIFY(store.load().empty());
}

} // namespace

class SinceStoreTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void defaultPath_data();
    void defaultPath();
    void savedAsLoadedOwnerOnly();
    void damagedFileIsIgnored_data();
    void damagedFileIsIgnored();
    void onlyTheUsersOwnRegularFile();
    void neverThroughALink();
    void historyAboveTheCapKeepsNone();

private:
    // Made anew by init() for each test and each data row, so no file passes from one to the next;
    // the folder goes with its object.
    std::unique_ptr<QTemporaryDir> dir_;
    // Has to agree with the default path once XDG_STATE_HOME names "state" in the temporary
    // folder.
    QString path() const { return dir_->filePath(QStringLiteral("state/quenwick/since.dat")); }
    QByteArray stateHome_;
    QByteArray home_;
};

void SinceStoreTest::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // The environment belongs to the whole process and tests overwrite it, so cleanup() needs
    // these values to put back.
    stateHome_ = qgetenv("XDG_STATE_HOME");
    home_ = qgetenv("HOME");
    // Nothing the store logs goes unnoticed: every warning a test expects it names.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}

void SinceStoreTest::cleanup() {
    qputenv("XDG_STATE_HOME", stateHome_);
    qputenv("HOME", home_);
}

void SinceStoreTest::defaultPath_data() {
    QTest::addColumn<QByteArray>("stateHome");
    QTest::addColumn<QByteArray>("home");
    QTest::addColumn<QString>("path");
    // The slash at the end of the state home must not be doubled in the path.
    QTest::newRow("XDG_STATE_HOME") << QByteArray("/s/state/") << QByteArray("/h")
                                    << "/s/state/quenwick/since.dat";
    QTest::newRow("unset") << QByteArray() << QByteArray("/h") << "/h/.local/state/quenwick/since.dat";
    // A relative state home would depend on the working directory, so the path comes from HOME, as
    // if the variable were not set.
    QTest::newRow("relative is ignored")
        << QByteArray("state") << QByteArray("/h") << "/h/.local/state/quenwick/since.dat";
    QTest::newRow("no home") << QByteArray() << QByteArray("/") << "";
}

void SinceStoreTest::defaultPath() {
    QFETCH(QByteArray, stateHome);
    QFETCH(QByteArray, home);
    QFETCH(QString, path);
    // Both variables have to be in place before the path is asked for, since it is worked out from
    // them. A store made without a path must come to the same one.
    qputenv("XDG_STATE_HOME", stateHome);
    qputenv("HOME", home);
    QCOMPARE(SinceStore::defaultPath(), path);
    QCOMPARE(SinceStore().path(), path);
}

void SinceStoreTest::savedAsLoadedOwnerOnly() {
    // The folders on the way are made, owner-only, as the XDG base directories ask.
    qputenv("XDG_STATE_HOME", QFile::encodeName(dir_->filePath(QStringLiteral("state"))));
    // Made after the variable is set, because a store without a given path takes the default one.
    const SinceStore store;
    QCOMPARE(store.path(), path());
    // No file yet is the normal first start: nothing is loaded, and a warning here would fail the
    // test.
    QVERIFY(store.load().empty());

    TargetHistory history;
    twoAnswers(history, QStringLiteral("7D 3U -2W"), QStringLiteral("7D 3D -2W"));
    QVERIFY(store.save(history));
    QCOMPARE(modeOf(dir_->filePath(QStringLiteral("state"))), mode_t(0700));
    QCOMPARE(modeOf(QFileInfo(path()).absolutePath()), mode_t(0700));
    QCOMPARE(modeOf(path()), mode_t(0600));
    // The records come by rising ID, -2, 3, 7, not in the order of the answer, so the indexes
    // below are by ID. A negative ID is as good as any other.
    const std::vector<SinceRecord> loaded = store.load();
    QCOMPARE(loaded, history.sinceRecords());
    QCOMPARE(loaded.size(), size_t(3));
    QVERIFY(!loaded[0].known); // -2, seen since the first answer
    QVERIFY(loaded[1].known);  // 3, down since the second

    // A folder of ours that others could enter is made owner-only again.
    QVERIFY(QFile::setPermissions(QFileInfo(path()).absolutePath(), QFile::ReadOwner | QFile::WriteOwner |
                                                                        QFile::ExeOwner | QFile::ReadOther |
                                                                        QFile::ExeOther));
    // The folder now has mode 0705. It exists already, so save() has to correct its mode and can't
    // rely on having made it.
    QVERIFY(store.save(history));
    QCOMPARE(modeOf(QFileInfo(path()).absolutePath()), mode_t(0700));

    // A restart with the answer as it was keeps the times, in a new history.
    TargetHistory next;
    // Restoring comes before the first update, which then finds the same statuses and keeps their
    // times. The other way round, the update would already have given all three targets new times.
    next.restoreSince(store.load());
    Targets targets;
    test::makeTargets(targets, QStringLiteral("7D 3D -2W"));
    // Two days on, a time taken from this update would differ from the saved one, so the
    // comparison shows that the times came from the file.
    next.update(targets, start.addDays(2));
    QCOMPARE(next.sinceRecords(), history.sinceRecords());
}

void SinceStoreTest::damagedFileIsIgnored_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("why");
    const QByteArray head("quenwick-since 1\n");
    QTest::newRow("empty") << QByteArray() << "does not start as the file does";
    // The record after the header is well formed; the other number in the header is enough to
    // refuse the file.
    QTest::newRow("another format") << QByteArray("quenwick-since 2\n1 0 0 1\n") << "does not start as";
    // The first record is whole, yet it isn't kept either: one bad line drops the entire file.
    QTest::newRow("last line cut off") << head + "1 0 5 1\n2 1 5"
                                       << "its last line is cut off";
    QTest::newRow("status out of range") << head + "1 4 5 1\n"
                                         << "line 2 is no target";
    // 2147483648 is 2^31, one more than a signed 32-bit ID can hold.
    QTest::newRow("ID too large") << head + "2147483648 0 5 1\n"
                                  << "line 2 is no target";
    QTest::newRow("negative time") << head + "1 0 -5 1\n"
                                   << "line 2 is no target";
    // In milliseconds since 1970 this is the first instant of the year 10000 in UTC, one more than
    // the last that is allowed.
    QTest::newRow("time beyond 9999") << head + "1 0 253402300800000 1\n"
                                      << "line 2 is no target";
    QTest::newRow("known neither 0 nor 1") << head + "1 0 5 2\n"
                                           << "line 2 is no target";
    QTest::newRow("a field missing") << head + "1 0 5\n"
                                     << "line 2 is no target";
    QTest::newRow("a field more") << head + "1 0 5 1 1\n"
                                  << "line 2 is no target";
    QTest::newRow("two spaces") << head + "1  0 5 1\n"
                                << "line 2 is no target";
    QTest::newRow("not a number") << head + "1 0 5x 1\n"
                                  << "line 2 is no target";
    QTest::newRow("empty line") << head + "1 0 5 1\n\n"
                                << "line 3 is no target";
    QTest::newRow("carriage return") << head + "1 0 5 1\r\n"
                                     << "line 2 is no target";
    QTest::newRow("IDs out of order") << head + "2 0 5 1\n1 0 5 1\n"
                                      << "line 3 is out of order";
    // IDs have to rise strictly; an equal one is refused with the same message as a smaller one.
    QTest::newRow("an ID twice") << head + "2 0 5 1\n2 1 5 1\n"
                                 << "line 3 is out of order";
    QByteArray many = head;
    // The loop runs up to and including maxRecords, which makes 100001 records with rising IDs
    // from 0, one above the cap and otherwise valid.
    for (qsizetype i = 0; i <= SinceStore::maxRecords; ++i)
        many += QByteArray::number(i) + " 0 0 0\n";
    QTest::newRow("more targets than kept") << many << "more than 100000 targets";
    // The digits alone fill the cap, so the file is over it by the 17 bytes of the header.
    QTest::newRow("larger than the cap")
        << head + QByteArray(SinceStore::maxFileBytes, '1')
        << QStringLiteral("larger than %1 bytes").arg(SinceStore::maxFileBytes);
}

void SinceStoreTest::damagedFileIsIgnored() {
    QFETCH(QByteArray, content);
    QFETCH(QString, why);
    const SinceStore store(dir_->filePath(QStringLiteral("since.dat")));
    QVERIFY(writeFile(store.path(), content));
    expectIgnored(store, qPrintable(why));
    QCOMPARE(readFile(store.path()), content); // left as it was
}

void SinceStoreTest::onlyTheUsersOwnRegularFile() {
    const SinceStore store(dir_->filePath(QStringLiteral("since.dat")));
    QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("since.dat")));
    expectIgnored(store, "no regular file");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot be replaced")));
    QVERIFY(!store.save(TargetHistory()));
    // The place has to be free again before the pipe can be made there.
    QVERIFY(QDir(dir_->path()).rmdir(QStringLiteral("since.dat")));

    // A pipe would make a reader wait for ever.
    QCOMPARE(::mkfifo(QFile::encodeName(store.path()).constData(), 0600), 0);
    expectIgnored(store, "no regular file");
    QVERIFY(QFile::remove(store.path()));

    QVERIFY(writeFile(store.path(), "quenwick-since 1\n1 1 5 1\n"));
    // Shows that this very file is taken while it is the user's own, so the refusals after the
    // chown calls come from the owner and not from the content.
    QCOMPARE(store.load().size(), size_t(1));
    // QSKIP leaves the function here, so whatever any user can check stands above it.
    if (::geteuid() != 0)
        QSKIP("only root can give a file to another user");
    QCOMPARE(::chown(QFile::encodeName(store.path()).constData(), 65534, 65534), 0);
    expectIgnored(store, "not this user's own");
    // The file still belongs to the other user, but the warning now names the folder: the folder
    // is looked at before the file.
    QCOMPARE(::chown(QFile::encodeName(dir_->path()).constData(), 65534, 65534), 0);
    expectIgnored(store, "its folder is no folder of this user's own");
}

void SinceStoreTest::neverThroughALink() {
    const QByteArray kept("quenwick-since 1\n1 1 5 1\n");
    const QString real = dir_->filePath(QStringLiteral("real"));
    QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("real")));
    QVERIFY(writeFile(real + QStringLiteral("/since.dat"), kept));
    // Noted before any save, because save() makes a folder of its own owner-only and would show
    // here if it followed the link.
    const mode_t realMode = modeOf(real);
    TargetHistory history;
    // The history differs from the kept bytes in its time, so a write through a link would be
    // seen.
    twoAnswers(history, QStringLiteral("1U"), QStringLiteral("1D"));

    // The file a link: neither read nor replaced, and what it names stays as it was.
    const SinceStore linkedFile(dir_->filePath(QStringLiteral("since.dat")));
    QVERIFY(QFile::link(real + QStringLiteral("/since.dat"), linkedFile.path()));
    expectIgnored(linkedFile, "no regular file, or a link");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot be replaced")));
    QVERIFY(!linkedFile.save(history));
    // Replacing the link with a new regular file would leave the target untouched as well, so the
    // link itself is checked too.
    QVERIFY(QFileInfo(linkedFile.path()).isSymLink());
    QCOMPARE(readFile(real + QStringLiteral("/since.dat")), kept);

    // The folder a link: the same.
    const SinceStore linkedFolder(dir_->filePath(QStringLiteral("linked/since.dat")));
    QVERIFY(QFile::link(real, dir_->filePath(QStringLiteral("linked"))));
    expectIgnored(linkedFolder, "its folder is no folder of this user's own, or a link");
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("no folder of this user's own, or a link")));
    QVERIFY(!linkedFolder.save(history));
    QCOMPARE(readFile(real + QStringLiteral("/since.dat")), kept);
    QCOMPARE(modeOf(real), realMode);
}

void SinceStoreTest::historyAboveTheCapKeepsNone() {
    const SinceStore store(dir_->filePath(QStringLiteral("since.dat")));
    // A valid older file, to show that the save replaces it and doesn't leave old times behind.
    QVERIFY(writeFile(store.path(), "quenwick-since 1\n1 1 5 1\n"));
    QString answer;
    // IDs 0 to 100000, all down: one target more than the store keeps.
    for (qsizetype i = 0; i <= SinceStore::maxRecords; ++i)
        answer += QString::number(i) + QStringLiteral("D ");
    TargetHistory history;
    Targets targets;
    test::makeTargets(targets, answer);
    history.update(targets, start);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("100001 targets are more than")));
    // Too many targets is no failure of the save: it warns, writes the header without records and
    // returns true. None are kept rather than the first 100000.
    QVERIFY(store.save(history));
    QCOMPARE(readFile(store.path()), QByteArray("quenwick-since 1\n"));
    // A header alone is a whole file, so it loads as empty without a warning.
    QVERIFY(store.load().empty());
}

QTEST_GUILESS_MAIN(SinceStoreTest)
#include "tst_sincestore.moc"
