/*
 * Checks IniFile on real files in a fresh temporary folder, mostly by comparing the whole text
 * byte for byte. Reads and writes are table driven: a _data function gives the text before, the
 * keys, and what is expected after. A write outside a batch is saved at once, while a Batch keeps
 * changes in memory until commit(). Other tests look at what surrounds a save, such as the file's
 * mode, owner and inode, links, closed folders and leftover temporaries. Two tests start the
 * separate rewriter program and kill it at random moments, to see that the file is still whole.
 */
#include "common/Error.h"
#include "common/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quenwick;

namespace {

// A file that cannot be opened gives a marker text, so a comparison tells it from an empty file.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A failed check here marks the test as failed but returns only from this helper; the caller goes
// on.
void writeAll(const QString& path, const QByteArray& data) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(data), data.size());
}

struct Write {
    QByteArray section, key, value;
};

// Serves as both user id and group id in chown(), and as the UID argument of the rewriter when the
// test runs as root.
constexpr uid_t nobody = 65534;

// QFile::permissions() reports the current user's rights as User flags beside the Owner flags, so
// a comparison for equality needs both sets. As a mode this is 0600.
constexpr auto ownerOnly =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;

} // namespace

// Lets a table column and QFETCH carry a list of writes as a QVariant. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(QList<Write>)

class IniFileTest : public QObject {
    Q_OBJECT
private slots:
    // Assigning the new folder deletes the previous one with its files. path_ names a file that
    // does not exist yet, and the tests of a missing file count on that.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        path_ = dir_->filePath(QStringLiteral("settings.ini"));
    }

    void readCases_data();
    void readCases();
    void typedReads();
    void writeCases_data();
    void writeCases();
    void batchWritesOnceAtCommit();
    void keysAndClearing_data();
    void keysAndClearing();
    void batchLeftUncommittedWritesNothing();
    void innerBatchJoinsOuter();
    void manyKeysOfALargeFile();
    void newFileIsOwnerOnly();
    void existingFileIsTightened();
    void ownerAndGroupAreKept();
    void symbolicLinkIsNeverFollowed();
    void killedSaveInAClosedFolder();
    void staleTemporariesAreRemoved();
    void readOnlyFileIsNotWritten();
    void unwritablePlaceRaises();
    void killedWriterLeavesOldOrNew();

private:
    std::unique_ptr<QTemporaryDir> dir_; // fresh for each test
    QString path_;
};

// readCases() passes "dflt" as the default for each row, so "dflt" in the last column means that
// the key was not found.
void IniFileTest::readCases_data() {
    QTest::addColumn<QByteArray>("content"); // "<none>" for no file
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray two = "[A]\r\nName=first\r\n[B]\r\nName=second\r\n";
    QTest::newRow("key in the first of two sections")
        << two << QByteArray("A") << QByteArray("Name") << QByteArray("first");
    QTest::newRow("key in the second of two sections")
        << two << QByteArray("B") << QByteArray("Name") << QByteArray("second");
    QTest::newRow("names in other case")
        << two << QByteArray("b") << QByteArray("NAME") << QByteArray("second");
    QTest::newRow("missing file") << QByteArray("<none>") << QByteArray("A") << QByteArray("Name")
                                  << QByteArray("dflt");
    QTest::newRow("missing section") << two << QByteArray("C") << QByteArray("Name") << QByteArray("dflt");
    QTest::newRow("missing key") << two << QByteArray("A") << QByteArray("Other") << QByteArray("dflt");
    QTest::newRow("blank-padded value and key")
        << QByteArray("[A]\r\n  Name  =   padded value \t \r\n") << QByteArray("A") << QByteArray("Name")
        << QByteArray("padded value");
    QTest::newRow("padded section header")
        << QByteArray("  [ A ]  \r\nName=x\r\n") << QByteArray("A") << QByteArray("Name") << QByteArray("x");
    // The blanks outside the quotes go first, then the quotes, so the blanks inside are kept.
    QTest::newRow("double quotes removed")
        << QByteArray("[A]\r\nName=  \" in quotes \"  \r\n") << QByteArray("A") << QByteArray("Name")
        << QByteArray(" in quotes ");
    QTest::newRow("single quotes removed")
        << QByteArray("[A]\r\nName='x'\r\n") << QByteArray("A") << QByteArray("Name") << QByteArray("x");
    // Only the outer pair is taken off: ""x"" gives "x" with its quotes still on.
    QTest::newRow("one pair only") << QByteArray("[A]\r\nName=\"\"x\"\"\r\n") << QByteArray("A")
                                   << QByteArray("Name") << QByteArray("\"x\"");
    QTest::newRow("unmatched quote kept")
        << QByteArray("[A]\r\nName=\"x'\r\n") << QByteArray("A") << QByteArray("Name") << QByteArray("\"x'");
    QTest::newRow("equals sign in value")
        << QByteArray("[A]\r\nName=a=b\r\n") << QByteArray("A") << QByteArray("Name") << QByteArray("a=b");
    // The key is there with nothing after the equals sign, so the result is empty and not "dflt".
    QTest::newRow("empty value is not missing")
        << QByteArray("[A]\r\nName=\r\n") << QByteArray("A") << QByteArray("Name") << QByteArray("");
    QTest::newRow("LF line ends only") << QByteArray("[A]\nName=lf\n[B]\nName=two\n") << QByteArray("B")
                                       << QByteArray("Name") << QByteArray("two");
    QTest::newRow("CR line ends only")
        << QByteArray("[A]\rName=cr\r") << QByteArray("A") << QByteArray("Name") << QByteArray("cr");
    QTest::newRow("no final line end")
        << QByteArray("[A]\r\nName=last") << QByteArray("A") << QByteArray("Name") << QByteArray("last");
    // Only the first [A] is searched, so the 2 in the second one is not seen.
    QTest::newRow("first of a repeated section") << QByteArray("[A]\r\nName=1\r\n[A]\r\nName=2\r\n")
                                                 << QByteArray("A") << QByteArray("Name") << QByteArray("1");
    QTest::newRow("bytes as they are") << QByteArray("[A]\r\nName=caf\xe9 \xc3\xa9\r\n") << QByteArray("A")
                                       << QByteArray("Name") << QByteArray("caf\xe9 \xc3\xa9");
    // A long value is cut when read: of 3000 characters the first 2047 come back.
    QTest::newRow("3000 characters cut to 2047")
        << "[A]\r\nName=" + QByteArray(3000, 'v') + "\r\n"
        << QByteArray("A") << QByteArray("Name") << QByteArray(2047, 'v');
    // Name stands in [B] only; the search in [A] must not pick it up from there.
    QTest::newRow("key-like line in another section")
        << QByteArray("[B]\r\nName=b\r\n[A]\r\nOther=a\r\n") << QByteArray("A") << QByteArray("Name")
        << QByteArray("dflt");
}

void IniFileTest::readCases() {
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, expected);
    if (content != "<none>")
        writeAll(path_, content);
    QCOMPARE(IniFile(path_).readString(section, key, "dflt"), expected);
}

// The defaults are mostly chosen to differ from the stored value, so that a read that falls back
// by mistake shows up.
void IniFileTest::typedReads() {
    writeAll(path_,
             "[Main]\r\nUPDInt=0x2\r\nShow=abc\r\nActive=2\r\nInit=yes\r\n[Alerts]\r\nSilentFrom=7:05\r\n"
             "SilentTo=\r\n");
    const IniFile ini(path_);
    // A number may be written in hexadecimal: 0x2 reads as 2, not as the default 1.
    QCOMPARE(ini.readInteger("Main", "UPDInt", 1), 2);
    QCOMPARE(ini.readInteger("Main", "Show", 0), 0);
    QCOMPARE(ini.readInteger("Main", "Missing", 5), 5);
    // A number other than 1 counts as true as well, here 2; the word "yes" below is no number and
    // leaves false.
    QCOMPARE(ini.readBool("Main", "Active", false), true);
    QCOMPARE(ini.readBool("Main", "Init", false), false);
    QCOMPARE(ini.readBool("Main", "Missing", true), true);
    QCOMPARE(ini.readTime("Alerts", "SilentFrom", QStringLiteral("22:00")), QTime(7, 5));
    QCOMPARE(ini.readTime("Alerts", "Missing", QStringLiteral("22:00")), QTime(22, 0));
    // A key that is present but empty is an error for a time; the default is used only when the
    // key is missing, as two lines above.
    QVERIFY_THROWS_EXCEPTION(Error, ini.readTime("Alerts", "SilentTo", QStringLiteral("08:00")));
    QCOMPARE(ini.readText("Main", "Missing", QStringLiteral("d")), QStringLiteral("d"));
}

// The expected column is the whole file after the writes. Names match in any case, a replaced line
// keeps the key as the file spells it, and a line or section that is added ends in CR LF.
void IniFileTest::writeCases_data() {
    QTest::addColumn<QByteArray>("content"); // "<none>" for no file
    QTest::addColumn<QList<Write>>("writes");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("replace in place, other lines untouched")
        << QByteArray("; note\r\n[Main]\r\nactive=1\r\nShow=0\r\n") << QList<Write>{{"MAIN", "Active", "0"}}
        << QByteArray("; note\r\n[Main]\r\nactive=0\r\nShow=0\r\n");
    QTest::newRow("replace keeps LF lines as they were")
        << QByteArray("[Main]\nActive=1\nShow=0\n") << QList<Write>{{"Main", "Show", "3"}}
        << QByteArray("[Main]\nActive=1\nShow=3\n");
    // The new line goes after the last line of the section that is not blank, so the empty line
    // between the sections stays in front of [B].
    QTest::newRow("missing key goes to the end of its section")
        << QByteArray("[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n") << QList<Write>{{"A", "z", "3"}}
        << QByteArray("[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n");
    QTest::newRow("missing section goes to the end of the file")
        << QByteArray("[A]\r\nx=1\r\n") << QList<Write>{{"B", "y", "2"}}
        << QByteArray("[A]\r\nx=1\r\n[B]\r\ny=2\r\n");
    // The last line gets its missing line end first; otherwise the new header would run on from
    // x=1.
    QTest::newRow("file without a final line end")
        << QByteArray("[A]\r\nx=1") << QList<Write>{{"B", "y", "2"}}
        << QByteArray("[A]\r\nx=1\r\n[B]\r\ny=2\r\n");
    QTest::newRow("key into a last section without a final line end")
        << QByteArray("[A]\r\nx=1") << QList<Write>{{"A", "y", "2"}} << QByteArray("[A]\r\nx=1\r\ny=2\r\n");
    QTest::newRow("missing file is created")
        << QByteArray("<none>") << QList<Write>{{"Main", "Init", "1"}} << QByteArray("[Main]\r\nInit=1\r\n");
    // Sections stand in the order of their first write and keys in the order written within each,
    // so Width joins [Placement] although [User] was begun before it.
    QTest::newRow("order of new keys and sections")
        << QByteArray("<none>")
        << QList<Write>{{"Placement", "Top", "1"},   {"Placement", "Left", "2"}, {"User", "Username", "u"},
                        {"Placement", "Width", "3"}, {"Main", "Active", "1"},    {"User", "API", "k"}}
        << QByteArray("[Placement]\r\nTop=1\r\nLeft=2\r\nWidth=3\r\n[User]\r\nUsername=u\r\nAPI=k\r\n"
                      "[Main]\r\nActive=1\r\n");
    QTest::newRow("values are written as they are")
        << QByteArray("[A]\r\n") << QList<Write>{{"A", "Path", "res\\sounds\\Default\\e.mp3"}}
        << QByteArray("[A]\r\nPath=res\\sounds\\Default\\e.mp3\r\n");
    QTest::newRow("empty file") << QByteArray("") << QList<Write>{{"A", "k", "v"}}
                                << QByteArray("[A]\r\nk=v\r\n");
    // The second write names the same key in other case, so it replaces the line the first one
    // added. The spelling of the first write stays.
    QTest::newRow("key written twice, the new line replaced")
        << QByteArray("<none>") << QList<Write>{{"A", "k", "1"}, {"a", "K", "2"}}
        << QByteArray("[A]\r\nk=2\r\n");
    QTest::newRow("old key written twice")
        << QByteArray("[A]\r\nk=0\r\n") << QList<Write>{{"A", "k", "1"}, {"A", "k", "2"}}
        << QByteArray("[A]\r\nk=2\r\n");
    // The y in the second [A] does not count as a match. A new y=3 goes into the first section,
    // where a read will find it.
    QTest::newRow("a repeated section: the first takes the key")
        << QByteArray("[A]\r\nx=1\r\n[A]\r\ny=2\r\n") << QList<Write>{{"A", "y", "3"}}
        << QByteArray("[A]\r\nx=1\r\ny=3\r\n[A]\r\ny=2\r\n");
    // With nothing but blank lines in the section, the header is the last line that is not blank,
    // so the key goes right under it.
    QTest::newRow("section of blank lines: the key follows the header")
        << QByteArray("[A]\r\n\r\n\r\n[B]\r\n") << QList<Write>{{"A", "k", "v"}}
        << QByteArray("[A]\r\nk=v\r\n\r\n\r\n[B]\r\n");
    QTest::newRow("padded key keeps its case, loses its blanks")
        << QByteArray("[A]\r\n  Key  = old \r\n") << QList<Write>{{"a", "KEY", "new"}}
        << QByteArray("[A]\r\nKey=new\r\n");
    // The writes jump between sections. z=3 follows y, whose line has no end yet, y itself then
    // becomes 6, and the key written to "c" joins the new [C] instead of starting another section.
    QTest::newRow("keys into several old sections and a new one")
        << QByteArray("[A]\r\nx=1\r\n[B]\r\ny=2")
        << QList<Write>{{"B", "z", "3"}, {"C", "c", "5"}, {"A", "w", "4"}, {"B", "y", "6"}, {"c", "d", "7"}}
        << QByteArray("[A]\r\nx=1\r\nw=4\r\n[B]\r\ny=6\r\nz=3\r\n[C]\r\nc=5\r\nd=7\r\n");
    // The k above the first header belongs to no section, so it stays 0 and [A] gets a k of its
    // own.
    QTest::newRow("keys before any section are no section's")
        << QByteArray("k=0\r\n[A]\r\n") << QList<Write>{{"A", "k", "1"}}
        << QByteArray("k=0\r\n[A]\r\nk=1\r\n");
}

void IniFileTest::writeCases() {
    QFETCH(QByteArray, content);
    QFETCH(QList<Write>, writes);
    QFETCH(QByteArray, expected);
    // Each write on its own, and all of them in one batch, give the same text.
    for (const bool batched : {false, true}) {
        // The second pass has to start from the same text as the first, which has changed the file
        // or created a missing one.
        if (content != "<none>")
            writeAll(path_, content);
        else
            QFile::remove(path_);
        IniFile ini(path_);
        // Made only in the second pass. It is declared after ini, so it is destroyed before the
        // object it refers to, and it is still open during the reads below.
        std::optional<IniFile::Batch> batch;
        if (batched)
            batch.emplace(ini);
        for (const Write& w : writes)
            ini.writeString(w.section, w.key, w.value);
        if (batch)
            batch->commit();
        QVERIFY2(readAll(path_) == expected, batched ? "batched" : "one by one");
        // The last write of a key wins; reads through the batch and from the disk agree.
        QHash<QByteArray, QByteArray> last;
        // Names that differ only in case are one key. After writes to A/k and a/K both share the
        // entry "a/k", and the later value, 2, is expected for either spelling.
        for (const Write& w : writes)
            last[w.section.toLower() + '/' + w.key.toLower()] = w.value;
        for (const Write& w : writes) {
            const QByteArray want = last[w.section.toLower() + '/' + w.key.toLower()];
            QCOMPARE(ini.readString(w.section, w.key, "<missing>"), want);
            // A new IniFile knows nothing of the open batch, so this value comes from the disk.
            QCOMPARE(IniFile(path_).readString(w.section, w.key, "<missing>"), want);
        }
    }
}

void IniFileTest::batchWritesOnceAtCommit() {
    const QByteArray before = "[Main]\r\nActive=1\r\nShow=0\r\n";
    writeAll(path_, before);
    // The inode number tells whether the path still leads to the same file: a save that puts a new
    // file in its place changes it, one that writes into the old file does not.
    const auto inode = [&] {
        struct stat st {};
        return ::stat(QFile::encodeName(path_).constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    const auto oldInode = inode();
    IniFile ini(path_);
    IniFile::Batch batch(ini);
    ini.writeBool("Main", "Active", false);
    ini.writeInteger("Main", "Show", 4);
    ini.writeText("User", "Username", QStringLiteral("x"));
    // Three writes have been made, yet neither the text nor the inode has changed. The reads that
    // follow see the new values, so they come from the batch.
    QCOMPARE(readAll(path_), before);
    QCOMPARE(inode(), oldInode);
    QCOMPARE(ini.readBool("Main", "Active", true), false);
    QCOMPARE(ini.readInteger("Main", "Show", -1), 4);
    QCOMPARE(ini.readText("user", "USERNAME"), QStringLiteral("x"));
    batch.commit();
    QCOMPARE(readAll(path_), QByteArray("[Main]\r\nActive=0\r\nShow=4\r\n[User]\r\nUsername=x\r\n"));
    QVERIFY(inode() != oldInode); // replaced, not rewritten in place
    // Nothing more to write: a second commit leaves the file alone.
    const auto committed = inode();
    batch.commit();
    QCOMPARE(inode(), committed);
    // The batch stays usable after a commit; the next commit saves what was written since.
    ini.writeInteger("Main", "Show", 5);
    batch.commit();
    QCOMPARE(IniFile(path_).readInteger("Main", "Show", -1), 5);
}

// Steps in one batch: "-" clears [S], "key=value" writes into it.
void IniFileTest::keysAndClearing_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArrayList>("steps");
    QTest::addColumn<QByteArrayList>("keys"); // of [S] after the steps
    QTest::addColumn<QByteArray>("after");
    // The twin B=3 is the same key as b=1, so it is listed once, in the spelling and at the place
    // of the first.
    QTest::newRow("keys in file order, a twin once")
        << QByteArray("[S]\r\nb=1\r\na=2\r\nB=3\r\n;c\r\n[T]\r\nx=1\r\n") << QByteArrayList{}
        << QByteArrayList{"b", "a"} << QByteArray("[S]\r\nb=1\r\na=2\r\nB=3\r\n;c\r\n[T]\r\nx=1\r\n");
    // Clearing takes the twin B too. The comment line, the header and the next section stay, and
    // x=1 is not given a line end.
    QTest::newRow("every key line goes with its end, the rest stays")
        << QByteArray("[S]\r\nb=1\r\n;c\r\na=2\r\nB=3\r\n[T]\r\nx=1") << QByteArrayList{"-"}
        << QByteArrayList{} << QByteArray("[S]\r\n;c\r\n[T]\r\nx=1");
    // Clearing leaves only the header with its LF. The line added afterwards ends in CR LF,
    // although the rest of the file uses LF.
    QTest::newRow("last line without an end") << QByteArray("[S]\na=1\nb=2") << QByteArrayList{"-", "c=3"}
                                              << QByteArrayList{"c"} << QByteArray("[S]\nc=3\r\n");
    // Clearing also drops n=1, which was written earlier in the same batch and never reached the
    // disk.
    QTest::newRow("written, cleared, written again")
        << QByteArray("[S]\r\na=1\r\n") << QByteArrayList{"n=1", "-", "a=5"} << QByteArrayList{"a"}
        << QByteArray("[S]\r\na=5\r\n");
    // Clearing a section that does not exist must not create it.
    QTest::newRow("no keys, no section") << QByteArray("[T]\r\nx=1\r\n") << QByteArrayList{"-"}
                                         << QByteArrayList{} << QByteArray("[T]\r\nx=1\r\n");
}

void IniFileTest::keysAndClearing() {
    QFETCH(QByteArray, before);
    QFETCH(QByteArrayList, steps);
    QFETCH(QByteArrayList, keys);
    QFETCH(QByteArray, after);
    writeAll(path_, before);
    IniFile ini(path_);
    IniFile::Batch batch(ini);
    // A step is split at its first equals sign: "a=5" writes the value 5 to the key a.
    for (const QByteArray& step : steps) {
        if (step == "-")
            ini.clearSection("S");
        else
            ini.writeString("S", step.first(step.indexOf('=')), step.mid(step.indexOf('=') + 1));
    }
    // Asked before the commit, so the batch answers. After the commit a new object reads the disk,
    // with the section name in other case, and has to give the same list.
    QCOMPARE(ini.readKeys("S"), keys);
    batch.commit();
    QCOMPARE(readAll(path_), after);
    QCOMPARE(IniFile(path_).readKeys("s"), keys);
}

// Leaving the scope without commit() drops the changes, and the IniFile forgets them as well: the
// later read gives 0 again, not 3.
void IniFileTest::batchLeftUncommittedWritesNothing() {
    const QByteArray before = "[Main]\r\nShow=0\r\n";
    writeAll(path_, before);
    IniFile ini(path_);
    {
        IniFile::Batch batch(ini);
        ini.writeInteger("Main", "Show", 3);
    }
    QCOMPARE(readAll(path_), before);
    QCOMPARE(ini.readInteger("Main", "Show", -1), 0); // from the disk again
    // A batch only read through never writes, even on a missing file.
    QFile::remove(path_);
    {
        IniFile::Batch batch(ini);
        QCOMPARE(ini.readInteger("Main", "Show", 7), 7);
        batch.commit();
    }
    QVERIFY(!QFile::exists(path_));
}

void IniFileTest::innerBatchJoinsOuter() {
    IniFile ini(path_);
    IniFile::Batch outer(ini);
    {
        IniFile::Batch inner(ini);
        ini.writeInteger("A", "x", 1);
        // The inner commit writes nothing to the disk. Its change stays visible through ini after
        // the inner batch is gone, and the outer commit saves it.
        inner.commit();
    }
    QVERIFY(!QFile::exists(path_));
    QCOMPARE(ini.readInteger("A", "x", 0), 1);
    outer.commit();
    QCOMPARE(readAll(path_), QByteArray("[A]\r\nx=1\r\n"));
}

// Keys found through the batch's tables land exactly where one-by-one scanning puts them, in a
// file far larger than a settings file.
void IniFileTest::manyKeysOfALargeFile() {
    // Makes 40 sections of 500 keys each, 20000 key lines in all, with the same key names in each
    // section, so a key found in the wrong section changes the text.
    constexpr int sections = 40, keys = 500;
    const auto key = [](int k) { return "Key" + QByteArray::number(k); };
    const auto section = [](int s) { return "S" + QByteArray::number(s); };
    QByteArray before, after;
    for (int s = 0; s < sections; ++s) {
        before += '[' + section(s) + "]\r\n";
        after += '[' + section(s) + "]\r\n";
        for (int k = 0; k < keys; ++k) {
            before += key(k) + "=old\r\n";
            // In section s the keys with the same remainder by 7 as s are changed: for S9 that is
            // Key2, Key9, Key16 and so on.
            after += key(k) + (k % 7 == s % 7 ? "=new\r\n" : "=old\r\n");
        }
        // The added key is expected ahead of the blank line that closes the section, as the last
        // line that is not blank decides the place.
        if (s % 5 == 0)
            after += "Added=" + QByteArray::number(s) + "\r\n";
        before += "\r\n";
        after += "\r\n";
    }
    after += "[New]\r\nAdded=x\r\n";
    writeAll(path_, before);
    IniFile ini(path_);
    IniFile::Batch batch(ini);
    // Sections are written from the last to the first, so the result cannot depend on writes
    // arriving in file order. The changed case of the names must still find the lines and leave
    // their spelling alone.
    for (int s = sections - 1; s >= 0; --s) {
        for (int k = s % 7; k < keys; k += 7)
            ini.writeString(section(s).toLower(), key(k).toUpper(), "new");
        if (s % 5 == 0)
            ini.writeInteger(section(s), "Added", s);
    }
    ini.writeString("New", "Added", "x");
    batch.commit();
    QCOMPARE(readAll(path_), after);
}

void IniFileTest::newFileIsOwnerOnly() {
    IniFile(path_).writeInteger("Main", "Init", 1);
    QCOMPARE(QFile::permissions(path_), ownerOnly);
    // The function that writes a whole file has to give a new file the same mode as a save through
    // IniFile.
    writeFileAtomically(dir_->filePath(QStringLiteral("other.ini")), "x");
    QCOMPARE(QFile::permissions(dir_->filePath(QStringLiteral("other.ini"))), ownerOnly);
}

// A file that its group and others could read loses those rights at the next save, instead of
// passing them on to the file that replaces it.
void IniFileTest::existingFileIsTightened() {
    writeAll(path_, "[A]\r\nx=1\r\n");
    QVERIFY(QFile::setPermissions(path_, ownerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    IniFile(path_).writeString("A", "x", "2");
    QCOMPARE(QFile::permissions(path_), ownerOnly);
}

void IniFileTest::ownerAndGroupAreKept() {
    if (::geteuid() != 0)
        QSKIP("giving a file to another user needs root");
    writeAll(path_, "[A]\r\nx=1\r\n");
    QVERIFY(::chown(QFile::encodeName(path_).constData(), nobody, nobody) == 0);
    // A save puts a new file in place of the old one. Made by root, it would belong to root unless
    // the old owner and group were given to it.
    IniFile(path_).writeString("A", "x", "2");
    const QFileInfo info(path_);
    QCOMPARE(info.ownerId(), nobody);
    QCOMPARE(info.groupId(), nobody);
    QCOMPARE(readAll(path_), QByteArray("[A]\r\nx=2\r\n"));
}

void IniFileTest::symbolicLinkIsNeverFollowed() {
    const QString real = dir_->filePath(QStringLiteral("real.ini"));
    writeAll(real, "[A]\r\nx=1\r\n");
    QVERIFY(QFile::setPermissions(real, ownerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    // The target is relative and is resolved from the folder of the link, so path_ leads to
    // real.ini beside it.
    QVERIFY(QFile::link(QStringLiteral("real.ini"), path_));
    IniFile ini(path_);
    {
        // Opening a batch on a link does not throw. The reason is kept in refusal(), reads give
        // their defaults as for a missing file, and the first write raises the error.
        IniFile::Batch batch(ini);
        QCOMPARE(batch.refusal(), IniFile::Refusal::NotRegular);
        QCOMPARE(ini.readString("A", "x", "dflt"), QByteArray("dflt"));
        QVERIFY_THROWS_EXCEPTION(Error, ini.writeString("A", "x", "2"));
    }
    QVERIFY_THROWS_EXCEPTION(Error, ini.writeString("A", "x", "2"));
    QVERIFY_THROWS_EXCEPTION(Error, writeFileAtomically(path_, "[A]\r\nx=3\r\n"));
    // The link must neither be replaced by a plain file nor lead the save to its target, whose
    // text and mode are both as before.
    QVERIFY(QFileInfo(path_).isSymLink());
    QCOMPARE(readAll(real), QByteArray("[A]\r\nx=1\r\n"));
    QCOMPARE(QFile::permissions(real), ownerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther);
}

// A folder that takes no new file: every save fails with its error and the file stays whole,
// however the saving process is killed.
void IniFileTest::killedSaveInAClosedFolder() {
    const bool root = ::geteuid() == 0;
    // Root writes into any folder: the saving process is then another user.
    QVERIFY(QFile::setPermissions(dir_->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                                                    QFileDevice::ExeOther));
    // The execute rights just given to the temporary folder let another user pass through it;
    // without them the writer could not reach the file inside.
    const QString folder = dir_->filePath(QStringLiteral("closed"));
    QVERIFY(QDir().mkdir(folder));
    const QString file = folder + QStringLiteral("/settings.ini");
    QByteArray text = "; written by hand\r\n";
    // Each key gets a header of its own, so [S0], [S1] and [S2] stand ten times each.
    for (int k = 0; k < 30; ++k)
        text += "[S" + QByteArray::number(k % 3) + "]\r\nKey" + QByteArray::number(k) + "=old\r\n";
    writeAll(file, text);
    // The writer's user owns both the folder and the file, so what stops it is the mode set below
    // and not the owner.
    if (root) {
        for (const QString& p : {folder, file})
            QVERIFY(::chown(QFile::encodeName(p).constData(), nobody, nobody) == 0);
    }
    // Mode 0555 lets nobody but root create a file in the folder, while the file itself can still
    // be written by its owner. A save that went straight into the file would therefore succeed and
    // show up below as "saved" or as changed text.
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
    QStringList arguments{file, QStringLiteral("30")};
    if (root)
        arguments << QString::number(nobody);
    auto* rng = QRandomGenerator::global();
    QByteArray said;
    for (int round = 0; round < 50; ++round) {
        QProcess writer;
        writer.start(QStringLiteral(INI_REWRITER), arguments);
        // Waits for the "ready" line, which the writer prints before its first save, so the kill
        // falls into its work and not into its start.
        QVERIFY(writer.waitForReadyRead(10000));
        QTest::qSleep(int(rng->bounded(0, 10))); // a random moment, not a wait for anything
        writer.kill();
        QVERIFY(writer.waitForFinished(10000));
        // Output is gathered over all rounds, since a single writer may be killed before its first
        // save has failed. The check for "failed" after the loop needs one round that got so far.
        said += writer.readAllStandardOutput();
        QVERIFY2(readAll(file) == text, qPrintable(QStringLiteral("round %1").arg(round)));
        // Hidden files are listed too, so a temporary left beside the file would be seen.
        QCOMPARE(
            QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
            QStringList{QStringLiteral("settings.ini")});
    }
    QVERIFY2(said.contains("failed"), "the writer never got to save");
    QVERIFY2(!said.contains("saved"), said.constData());
    // Gives the owner write access again; without it the file in the folder could not be deleted
    // when the temporary folder is removed.
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
}

void IniFileTest::staleTemporariesAreRemoved() {
    writeAll(path_, "[A]\r\nx=1\r\n");
    // Each candidate differs from a real leftover in one respect, such as its mode, the length of
    // its ending, the file it belongs to or its kind. Only settings.ini.a1B2c3 fits in all of them
    // and may go.
    const auto make = [&](const QString& name, QFileDevice::Permissions permissions) {
        writeAll(dir_->filePath(name), "Key=secret\r\n");
        QVERIFY(QFile::setPermissions(dir_->filePath(name), permissions));
    };
    make(QStringLiteral("settings.ini.a1B2c3"), ownerOnly);                          // a killed save's
    make(QStringLiteral("settings.ini.backup"), ownerOnly | QFileDevice::ReadGroup); // the user's copy
    make(QStringLiteral("settings.ini.old"), ownerOnly);                             // not a temporary's name
    make(QStringLiteral("other.ini.a1B2c3"), ownerOnly);                             // another file's
    QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("settings.ini.Folder")));        // not a file
    // The link points to a file with owner-only rights, so a check that followed it would take it
    // for a leftover. Both the link and its target have to stay.
    QVERIFY(QFile::link(QStringLiteral("other.ini.a1B2c3"),
                        dir_->filePath(QStringLiteral("settings.ini.Link12"))));
    removeStaleTemporaries(path_);
    // Sorting by name puts capitals before small letters, so Folder and Link12 come ahead of
    // backup.
    QCOMPARE(
        QDir(dir_->path())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name),
        (QStringList{"other.ini.a1B2c3", "settings.ini", "settings.ini.Folder", "settings.ini.Link12",
                     "settings.ini.backup", "settings.ini.old"}));
    QCOMPARE(readAll(path_), QByteArray("[A]\r\nx=1\r\n"));
}

// The folder can be written, so replacing the file would be possible. The save has to respect the
// mode of the file itself and refuse.
void IniFileTest::readOnlyFileIsNotWritten() {
    const QByteArray content = "[Main]\r\nActive=1\r\n";
    writeAll(path_, content);
    QVERIFY(QFile::setPermissions(path_, QFileDevice::ReadOwner | QFileDevice::ReadUser));
    const QString message = QStringLiteral("Unable to write to %1").arg(path_);
    try {
        IniFile(path_).writeString("Main", "Active", "0");
        QFAIL("no error");
    } catch (const Error& e) {
        QCOMPARE(e.message(), message);
    }
    // In a batch the first write fails, and the batch can still be read.
    IniFile ini(path_);
    IniFile::Batch batch(ini);
    QCOMPARE(ini.readBool("Main", "Active", false), true);
    QVERIFY_THROWS_EXCEPTION(Error, ini.writeBool("Main", "Active", false));
    // The refused write left nothing in the batch, so this commit has nothing to save and does not
    // throw.
    batch.commit();
    QCOMPARE(readAll(path_), content);
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("settings.ini")});
    QVERIFY(QFile::setPermissions(path_, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
}

void IniFileTest::unwritablePlaceRaises() {
    const QString inMissingFolder = dir_->filePath(QStringLiteral("no/such/folder/settings.ini"));
    QVERIFY_THROWS_EXCEPTION(Error, IniFile(inMissingFolder).writeBool("Main", "Init", true));
    IniFile missing(inMissingFolder);
    IniFile::Batch batch(missing);
    // In a batch a missing folder is not noticed by the write, which only changes memory; the
    // error comes from commit(). For a read-only file the write itself raises it.
    missing.writeBool("Main", "Init", true);
    QVERIFY_THROWS_EXCEPTION(Error, batch.commit());
    // A folder where the file should be.
    QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("settings.ini")));
    QVERIFY_THROWS_EXCEPTION(Error, IniFile(path_).writeBool("Main", "Init", true));
    // rmdir() removes only an empty folder, so this also shows that the failed save put nothing
    // inside it. The listing after it shows that nothing was left beside it.
    QVERIFY(QDir(dir_->path()).rmdir(QStringLiteral("settings.ini")));
    QCOMPARE(QDir(dir_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{});
}

void IniFileTest::killedWriterLeavesOldOrNew() {
    constexpr int keys = 30;
    // Builds the text that a finished save has to leave: section s holds every third key from s
    // on, so [S0] has Key0, Key3 up to Key27. The rewriter puts its keys into sections by the same
    // rule.
    const auto text = [&](const QByteArray& value) {
        QByteArray t = "; written by hand\r\n";
        for (int s = 0; s < 3; ++s) {
            t += "[S" + QByteArray::number(s) + "]\r\n";
            for (int k = s; k < keys; k += 3)
                t += "Key" + QByteArray::number(k) + '=' + value + "\r\n";
        }
        return t;
    };
    // The same two values that the rewriter writes in turn. The texts differ in length by 30 times
    // 300, or 9000 bytes, and a file that is cut short or mixes both values equals neither.
    const QByteArray a = text(QByteArray(1500, 'a')), b = text(QByteArray(1800, 'b'));
    // The rewriter begins with the 'a' values, so starting from b makes its very first save
    // visible.
    writeAll(path_, b);
    auto* rng = QRandomGenerator::global();
    int rewrites = 0;
    // A round starts from whatever the last one left. The file is not reset, so each killed save
    // is followed by a new writer that has to cope with its leavings.
    for (int round = 0; round < 100; ++round) {
        QProcess writer;
        writer.start(QStringLiteral(INI_REWRITER), {path_, QString::number(keys)});
        QVERIFY(writer.waitForReadyRead(10000));
        QTest::qSleep(int(rng->bounded(0, 20))); // a random moment, not a wait for anything
        writer.kill();
        QVERIFY(writer.waitForFinished(10000));
        const QByteArray now = readAll(path_);
        QVERIFY2(now == a || now == b, qPrintable(QStringLiteral("round %1").arg(round)));
        // Counts the rounds that ended on the 'a' text. As the file began as b, one such round
        // proves that a save went through; without that the comparison above would prove nothing.
        rewrites += now == a;
    }
    QVERIFY2(rewrites > 0, "the writer never got to write");
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(IniFileTest)
#include "tst_inifile.moc"
