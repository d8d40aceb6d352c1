#include "Error.h"
#include "IniFile.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace quenwick;

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeAll(const QString& path, const QByteArray& data) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(data), data.size());
}

struct Write {
    QByteArray section, key, value;
};

} // namespace

Q_DECLARE_METATYPE(QList<Write>)

class IniFileTest : public QObject {
    Q_OBJECT
private slots:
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
    void newFileIsOwnerOnly();
    void rewriteKeepsPermissions();
    void readOnlyFileIsNotWritten();
    void unwritablePlaceRaises();
    void killedWriterLeavesOldOrNew();

private:
    std::unique_ptr<QTemporaryDir> dir_; // fresh for each test
    QString path_;
};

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
    QTest::newRow("double quotes removed")
        << QByteArray("[A]\r\nName=  \" in quotes \"  \r\n") << QByteArray("A") << QByteArray("Name")
        << QByteArray(" in quotes ");
    QTest::newRow("single quotes removed")
        << QByteArray("[A]\r\nName='x'\r\n") << QByteArray("A") << QByteArray("Name") << QByteArray("x");
    QTest::newRow("one pair only") << QByteArray("[A]\r\nName=\"\"x\"\"\r\n") << QByteArray("A")
                                   << QByteArray("Name") << QByteArray("\"x\"");
    QTest::newRow("unmatched quote kept")
        << QByteArray("[A]\r\nName=\"x'\r\n") << QByteArray("A") << QByteArray("Name") << QByteArray("\"x'");
    QTest::newRow("equals sign in value")
        << QByteArray("[A]\r\nName=a=b\r\n") << QByteArray("A") << QByteArray("Name") << QByteArray("a=b");
    QTest::newRow("empty value is not missing")
        << QByteArray("[A]\r\nName=\r\n") << QByteArray("A") << QByteArray("Name") << QByteArray("");
    QTest::newRow("LF line ends only") << QByteArray("[A]\nName=lf\n[B]\nName=two\n") << QByteArray("B")
                                       << QByteArray("Name") << QByteArray("two");
    QTest::newRow("CR line ends only")
        << QByteArray("[A]\rName=cr\r") << QByteArray("A") << QByteArray("Name") << QByteArray("cr");
    QTest::newRow("no final line end")
        << QByteArray("[A]\r\nName=last") << QByteArray("A") << QByteArray("Name") << QByteArray("last");
    QTest::newRow("first of a repeated section") << QByteArray("[A]\r\nName=1\r\n[A]\r\nName=2\r\n")
                                                 << QByteArray("A") << QByteArray("Name") << QByteArray("1");
    QTest::newRow("bytes as they are") << QByteArray("[A]\r\nName=caf\xe9 \xc3\xa9\r\n") << QByteArray("A")
                                       << QByteArray("Name") << QByteArray("caf\xe9 \xc3\xa9");
    QTest::newRow("3000 characters cut to 2047")
        << "[A]\r\nName=" + QByteArray(3000, 'v') + "\r\n"
        << QByteArray("A") << QByteArray("Name") << QByteArray(2047, 'v');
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

void IniFileTest::typedReads() {
    writeAll(path_,
             "[Main]\r\nUPDInt=0x2\r\nShow=abc\r\nActive=2\r\nInit=yes\r\n[Alerts]\r\nSilentFrom=7:05\r\n"
             "SilentTo=\r\n");
    const IniFile ini(path_);
    QCOMPARE(ini.readInteger("Main", "UPDInt", 1), 2);
    QCOMPARE(ini.readInteger("Main", "Show", 0), 0);
    QCOMPARE(ini.readInteger("Main", "Missing", 5), 5);
    QCOMPARE(ini.readBool("Main", "Active", false), true);
    QCOMPARE(ini.readBool("Main", "Init", false), false);
    QCOMPARE(ini.readBool("Main", "Missing", true), true);
    QCOMPARE(ini.readTime("Alerts", "SilentFrom", QStringLiteral("22:00")), QTime(7, 5));
    QCOMPARE(ini.readTime("Alerts", "Missing", QStringLiteral("22:00")), QTime(22, 0));
    QVERIFY_THROWS_EXCEPTION(Error, ini.readTime("Alerts", "SilentTo", QStringLiteral("08:00")));
    QCOMPARE(ini.readText("Main", "Missing", QStringLiteral("d")), QStringLiteral("d"));
}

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
    QTest::newRow("missing key goes to the end of its section")
        << QByteArray("[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n") << QList<Write>{{"A", "z", "3"}}
        << QByteArray("[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n");
    QTest::newRow("missing section goes to the end of the file")
        << QByteArray("[A]\r\nx=1\r\n") << QList<Write>{{"B", "y", "2"}}
        << QByteArray("[A]\r\nx=1\r\n[B]\r\ny=2\r\n");
    QTest::newRow("file without a final line end")
        << QByteArray("[A]\r\nx=1") << QList<Write>{{"B", "y", "2"}}
        << QByteArray("[A]\r\nx=1\r\n[B]\r\ny=2\r\n");
    QTest::newRow("key into a last section without a final line end")
        << QByteArray("[A]\r\nx=1") << QList<Write>{{"A", "y", "2"}} << QByteArray("[A]\r\nx=1\r\ny=2\r\n");
    QTest::newRow("missing file is created")
        << QByteArray("<none>") << QList<Write>{{"Main", "Init", "1"}} << QByteArray("[Main]\r\nInit=1\r\n");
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
}

void IniFileTest::writeCases() {
    QFETCH(QByteArray, content);
    QFETCH(QList<Write>, writes);
    QFETCH(QByteArray, expected);
    if (content != "<none>")
        writeAll(path_, content);
    IniFile ini(path_);
    for (const Write& w : writes)
        ini.writeString(w.section, w.key, w.value);
    QCOMPARE(readAll(path_), expected);
    for (const Write& w : writes)
        QCOMPARE(ini.readString(w.section, w.key, "<missing>"), w.value);
}

void IniFileTest::newFileIsOwnerOnly() {
    IniFile(path_).writeInteger("Main", "Init", 1);
    QCOMPARE(QFile::permissions(path_), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ReadUser | QFileDevice::WriteUser);
    writeFileAtomically(dir_->filePath(QStringLiteral("other.ini")), "x");
    QVERIFY(!(QFile::permissions(dir_->filePath(QStringLiteral("other.ini"))) &
              (QFileDevice::ReadGroup | QFileDevice::ReadOther)));
}

void IniFileTest::rewriteKeepsPermissions() {
    writeAll(path_, "[A]\r\nx=1\r\n");
    const auto perms = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                       QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    QVERIFY(QFile::setPermissions(path_, perms));
    IniFile(path_).writeString("A", "x", "2");
    QCOMPARE(QFile::permissions(path_), perms);
}

void IniFileTest::readOnlyFileIsNotWritten() {
    const QByteArray content = "[Main]\r\nActive=1\r\n";
    writeAll(path_, content);
    QVERIFY(QFile::setPermissions(path_, QFileDevice::ReadOwner | QFileDevice::ReadUser));
    try {
        IniFile(path_).writeString("Main", "Active", "0");
        QFAIL("no error");
    } catch (const Error& e) {
        QCOMPARE(e.message(), QStringLiteral("Unable to write to %1").arg(path_));
    }
    QCOMPARE(readAll(path_), content);
    QCOMPARE(dir_->path() + u'/', QFileInfo(path_).absolutePath() + u'/');
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("settings.ini")});
    QVERIFY(QFile::setPermissions(path_, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
}

void IniFileTest::unwritablePlaceRaises() {
    const QString inMissingFolder = dir_->filePath(QStringLiteral("no/such/folder/settings.ini"));
    QVERIFY_THROWS_EXCEPTION(Error, IniFile(inMissingFolder).writeBool("Main", "Init", true));
    // A folder where the file should be.
    QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("settings.ini")));
    QVERIFY_THROWS_EXCEPTION(Error, IniFile(path_).writeBool("Main", "Init", true));
    QVERIFY(QDir(dir_->path()).rmdir(QStringLiteral("settings.ini")));
}

void IniFileTest::killedWriterLeavesOldOrNew() {
    const QByteArray head = "[Placement]\r\nTop=145\r\n[Alerts]\r\nPayload=";
    const QByteArray tail = "\r\nUse=1\r\n[Main]\r\nActive=1\r\n";
    writeAll(path_, head + QByteArray(1800, 'b') + tail);
    const QByteArray a(1500, 'a'), b(1800, 'b');
    auto* rng = QRandomGenerator::global();
    int rewrites = 0;
    for (int round = 0; round < 40; ++round) {
        QProcess writer;
        writer.start(QStringLiteral(INI_REWRITER), {path_});
        QVERIFY(writer.waitForReadyRead(10000));
        QTest::qSleep(int(rng->bounded(1, 25)));
        writer.kill();
        QVERIFY(writer.waitForFinished(10000));
        const QByteArray now = readAll(path_);
        QVERIFY2(now == head + a + tail || now == head + b + tail, qPrintable(QString::number(round)));
        rewrites += now == head + a + tail;
    }
    QVERIFY2(rewrites > 0, "the writer never got to write");
}

QTEST_GUILESS_MAIN(IniFileTest)
#include "tst_inifile.moc"
