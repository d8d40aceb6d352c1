/*
 * Checks how settings.ini is read, mended and written back, on real files in a temporary folder. A
 * typical test puts bytes at path_, loads them into a Settings, saves through an IniFile and
 * compares the resulting bytes or values. Two sets of defaults are kept apart: the text of the
 * default file, and the values taken when a file or key is missing. UsePopups is read apart from
 * the other settings, so a caller has to pass it on before saving. Other rows put links, a FIFO, a
 * folder or oversized files at the path and demand that they are neither read nor changed.
 */
#include "client/core/SettingsFile.h"
#include "common/Error.h"
#include "common/IniFile.h"
#include "common/ValueCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <sys/resource.h>
#include <sys/stat.h>
#include <utility>

using namespace quenwick;

class SettingsFileTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        path_ = dir_->filePath(QStringLiteral("settings.ini"));
    }
    void defaultTextHas24CrLfLines();
    void defaultTextReadsAsTheDefaults();
    void readRows_data();
    void readRows();
    void missingFileGivesMissingValues();
    void badTimeDefaultsItsKeyAlone_data();
    void badTimeDefaultsItsKeyAlone();
    void badTimeIsMendedBySaving();
    void hostileFiles_data();
    void hostileFiles();
    void saveWritesWhatWasLoaded();
    void saveAddsMissingKeysInOrder();
    void placementWritesOnlyItsKeys();
    void readOnlyOrMissing();

private:
    // Replaces the whole file. A failed QVERIFY in here returns from this helper only: the failure
    // is recorded, but the calling test goes on.
    void write(const QByteArray& content) {
        QFile f(path_);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // Opened without text translation, so line ends are seen as stored. A file that cannot be
    // opened gives the same empty array as an empty one.
    QByteArray content() const {
        QFile f(path_);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    std::unique_ptr<QTemporaryDir> dir_;
    QString path_;
};

void SettingsFileTest::defaultTextHas24CrLfLines() {
    const QByteArray text = settings::defaultText();
    QVERIFY(text.endsWith("\r\n"));
    // Splitting at LF leaves each line its CR and, after the final line end, one empty piece,
    // which takeLast() removes and checks. What remains is 4 section lines and 20 keys.
    QList<QByteArray> lines = text.split('\n');
    QCOMPARE(lines.takeLast(), QByteArray());
    QCOMPARE(lines.size(), 24);
    for (const QByteArray& line : lines)
        QVERIFY(line.endsWith('\r') && !line.chopped(1).contains('\r'));
    QCOMPARE(lines.first(), QByteArray("[Placement]\r"));
    QCOMPARE(lines.last(), QByteArray("RecoverySound=res\\sounds\\Default\\recovery.mp3\r"));
}

void SettingsFileTest::defaultTextReadsAsTheDefaults() {
    write(settings::defaultText());
    Settings s;
    settings::readSettings(IniFile(path_), s);
    settings::readUsePopups(IniFile(path_), s);
    // Placement's order is left, top, width, height, while the file has Top first: Top=145 and
    // Left=720 give {720, 145, ...}.
    QCOMPARE(s.placement, (Placement{720, 145, 250, 577}));
    QVERIFY(s.active);
    QCOMPARE(s.updInt, 1);
    QCOMPARE(settings::pollIntervalMs(s.updInt), 900000);
    QCOMPARE(s.use, 1);
    QCOMPARE(s.time, 1);
    QVERIFY(!s.silentEnabled);
    QCOMPARE(s.silentFrom, QTime(22, 0));
    QCOMPARE(s.silentTo, QTime(8, 0));
    QVERIFY(s.usePopups);
    QCOMPARE(s.warningSound, QString::fromUtf8(settings::defaultWarningSound));
    QCOMPARE(s.username, QString());
}

void SettingsFileTest::readRows_data() {
    QTest::addColumn<QByteArray>("main");
    QTest::addColumn<bool>("active");
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("use");
    QTest::addColumn<int>("show");
    // The stored number is a choice, not minutes: 1 is 15 minutes, 2 is 30, and the rows with 0, 3
    // and 9 fall to 60. A value that is no number counts as missing and gives 1, thus 900000 ms.
    QTest::newRow("UPDInt=2") << QByteArray("UPDInt=2") << false << 1800000 << 0 << 0;
    QTest::newRow("UPDInt=0") << QByteArray("UPDInt=0") << false << 3600000 << 0 << 0;
    QTest::newRow("UPDInt=3") << QByteArray("UPDInt=3") << false << 3600000 << 0 << 0;
    QTest::newRow("UPDInt=9") << QByteArray("UPDInt=9") << false << 3600000 << 0 << 0;
    QTest::newRow("UPDInt=abc is missing") << QByteArray("UPDInt=abc") << false << 900000 << 0 << 0;
    // Hexadecimal is read in both spellings, 0x2 here and $4 below.
    QTest::newRow("UPDInt=0x2") << QByteArray("UPDInt=0x2") << false << 1800000 << 0 << 0;
    QTest::newRow("Active=yes is false") << QByteArray("Active=yes") << false << 900000 << 0 << 0;
    QTest::newRow("Active=2 is true") << QByteArray("Active=2") << true << 900000 << 0 << 0;
    QTest::newRow("Show=9 as stored") << QByteArray("Show=9") << false << 900000 << 0 << 9;
    QTest::newRow("Show=$4") << QByteArray("Show=$4") << false << 900000 << 0 << 4;
}

void SettingsFileTest::readRows() {
    QFETCH(QByteArray, main);
    QFETCH(bool, active);
    QFETCH(int, interval);
    QFETCH(int, show);
    write("[Main]\r\n" + main + "\r\n");
    Settings s;
    settings::readSettings(IniFile(path_), s);
    QCOMPARE(s.active, active);
    QCOMPARE(settings::pollIntervalMs(s.updInt), interval);
    QCOMPARE(s.show, show);
}

void SettingsFileTest::missingFileGivesMissingValues() {
    Settings s;
    // Placement is the exception: its missing keys leave the values already in s. use, by
    // contrast, goes from 2 to 0 although nothing was read.
    s.placement = {11, 22, 333, 444}; // the window's current place is the default
    s.use = 2;
    settings::readSettings(IniFile(path_), s);
    settings::readUsePopups(IniFile(path_), s);
    QCOMPARE(s.placement, (Placement{11, 22, 333, 444}));
    QVERIFY(!s.active);
    QCOMPARE(s.use, 0);
    QCOMPARE(s.time, 1);
    QVERIFY(s.usePopups);
    QCOMPARE(s.warningSound, QString());
    QVERIFY(!QFile::exists(path_));
}

void SettingsFileTest::badTimeDefaultsItsKeyAlone_data() {
    QTest::addColumn<QByteArray>("alerts");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QTime>("from");
    QTest::addColumn<QTime>("to");
    QTest::newRow("empty SilentTo")
        << QByteArray("SilentFrom=06:30\r\nSilentTo=\r\n")
        << "'' is not a valid time for SilentTo in settings.ini; 08:00 is used instead." << QTime(6, 30)
        << QTime(8, 0);
    QTest::newRow("words in SilentFrom")
        << QByteArray("SilentFrom=late\r\nSilentTo=07:15\r\n")
        << "'late' is not a valid time for SilentFrom in settings.ini; 22:00 is used instead." << QTime(22, 0)
        << QTime(7, 15);
    // SilentTo is absent here, which is no problem to tell: it takes 08:00 silently, and only
    // SilentFrom is named.
    QTest::newRow("hour out of range")
        << QByteArray("SilentFrom=99:99\r\n")
        << "'99:99' is not a valid time for SilentFrom in settings.ini; 22:00 is "
           "used instead."
        << QTime(22, 0) << QTime(8, 0);
}

void SettingsFileTest::badTimeDefaultsItsKeyAlone() {
    QFETCH(QByteArray, alerts);
    QFETCH(QString, problem);
    QFETCH(QTime, from);
    QFETCH(QTime, to);
    write("[Alerts]\r\nUse=2\r\n" + alerts + "WarningSound=x.mp3\r\nUsePopups=0\r\n");
    Settings s;
    // Neither 01:02 nor before.mp3 may survive: a bad time takes its key's default, not the value
    // held before the load.
    s.silentFrom = QTime(1, 2);
    s.warningSound = QStringLiteral("before.mp3");
    const settings::LoadResult r = settings::loadSettingsFile(path_, s);
    QVERIFY(r.fileUsable());
    QCOMPARE(r.problems(), QStringList{problem});
    QCOMPARE(s.use, 2);
    QCOMPARE(s.silentFrom, from);
    QCOMPARE(s.silentTo, to);
    QCOMPARE(s.warningSound, QStringLiteral("x.mp3")); // read after the bad key all the same
    QVERIFY(!r.usePopups);
}

// The next save writes the default in the bad value's place and every other value as it was.
void SettingsFileTest::badTimeIsMendedBySaving() {
    QByteArray text = settings::defaultText();
    text.replace("SilentFrom=22:00", "SilentFrom=99:99")
        .replace("SilentTo=08:00", "SilentTo=06:45")
        .replace("UsePopups=1", "UsePopups=0")
        .replace(R"(res\sounds\Default\error.mp3)", "/own/alarm.wav")
        .replace("Username=", "Username=" + EncodeText("jane"));
    write(text);
    Settings s;
    const settings::LoadResult r = settings::loadSettingsFile(path_, s);
    QCOMPARE(r.badValues.size(), size_t(1));
    QCOMPARE(r.badValues.front().key, settings::Key::SilentFrom);
    // Loading hands UsePopups back in its result, and the caller passes it on, so that the save
    // writes the file's 0 and not the 1 that a new Settings holds.
    s.usePopups = r.usePopups;
    IniFile ini(path_);
    settings::writeSettings(ini, s);
    // The expected bytes are the input with one value changed, so the order, the line ends and the
    // untouched keys are compared too.
    QCOMPARE(content(), QByteArray(text).replace("SilentFrom=99:99", "SilentFrom=22:00"));
}

namespace {
// The most this process has held, in KiB.
long peakKiB() {
    // On Linux ru_maxrss is in KiB and is a high-water mark. It does not fall when memory is
    // freed, so growth between two calls betrays memory held in between, even if it is gone by the
    // second.
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}
} // namespace

void SettingsFileTest::hostileFiles_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("problem");
    const QString notRegular = QStringLiteral("settings.ini is not a regular file");
    const QString tooLarge = QStringLiteral("settings.ini is larger than 1 MiB");
    QTest::newRow("link to a file outside") << "outside" << notRegular;
    QTest::newRow("link to nothing") << "dangling" << notRegular;
    QTest::newRow("link to /dev/zero") << "zero" << notRegular;
    QTest::newRow("FIFO") << "fifo" << notRegular;
    QTest::newRow("folder") << "folder" << notRegular;
    QTest::newRow("2 MiB file") << "2mib" << tooLarge;
    QTest::newRow("10 MB of line ends") << "lineends" << tooLarge;
}

// Whatever stands in the file's place is not read, tells what it is once, takes the values of a
// missing file, and is never written: the save fails, the placement leaves it alone.
void SettingsFileTest::hostileFiles() {
    QFETCH(QString, kind);
    QFETCH(QString, problem);
    const QString outside = dir_->filePath(QStringLiteral("outside.txt"));
    const QByteArray outsideText = "root:x:0:0:root:/root:/bin/bash\n";
    {
        QFile f(outside);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(outsideText);
    }
    // A fixed mode, whatever the umask, so that the check at the end can notice a mode changed
    // through the link.
    QVERIFY(::chmod(QFile::encodeName(outside).constData(), 0644) == 0);
    const QByteArray p = QFile::encodeName(path_);
    QByteArray large;
    if (kind == u"outside")
        QVERIFY(QFile::link(outside, path_));
    else if (kind == u"dangling")
        QVERIFY(QFile::link(dir_->filePath(QStringLiteral("nowhere")), path_));
    else if (kind == u"zero")
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path_));
    else if (kind == u"fifo")
        QCOMPARE(::mkfifo(p.constData(), 0600), 0);
    else if (kind == u"folder")
        QVERIFY(QDir().mkdir(path_));
    else {
        // Written a piece at a time, so this process never holds the whole file.
        const QByteArray piece = kind == u"2mib" ? "[Main]\r\nActive=1\r\n" + QByteArray(1 << 20, ';')
                                                 : QByteArray(1000 * 1000, '\n');
        QFile f(path_);
        QVERIFY(f.open(QIODevice::WriteOnly));
        for (int i = 0; i < (kind == u"2mib" ? 2 : 10); ++i)
            QCOMPARE(f.write(piece), piece.size());
    }
    const auto entry = [&] {
        struct stat st {};
        // lstat describes the link itself, where stat would follow it. A save that replaced the
        // link by a regular file would therefore change this pair. Nothing at the path gives
        // zeros.
        return ::lstat(p.constData(), &st) == 0 ? std::pair(st.st_mode, st.st_size)
                                                : std::pair(mode_t(0), off_t(0));
    };
    const auto before = entry();

    // Taken after a large file is written, so its pieces already count in the mark. The load may
    // then raise it by less than 1 MiB.
    const long peak = peakKiB();
    Settings s;
    s.placement = {11, 22, 333, 444};
    const settings::LoadResult r = settings::loadSettingsFile(path_, s);
    // Not read: none of it was ever held in memory.
    QVERIFY2(peakKiB() - peak < 1024, qPrintable(QString::number(peakKiB() - peak)));
    QVERIFY(!r.fileUsable());
    QCOMPARE(r.problems(), QStringList{problem});
    // A second load, from a path where nothing exists, gives the values to compare with. Both
    // start from the same placement, because missing keys leave it as it is.
    Settings missing;
    missing.placement = {11, 22, 333, 444};
    settings::loadSettingsFile(dir_->filePath(QStringLiteral("missing.ini")), missing);
    QCOMPARE(s, missing);

    QVERIFY(!settings::isReadOnlyOrMissing(path_)); // so the save goes on, fails and is told
    IniFile ini(path_);
    s.active = true;
    QVERIFY_THROWS_EXCEPTION(Error, settings::writeSettings(ini, s));
    // Unlike the calls before and after it, this one must return without an exception; entry()
    // below shows that it wrote nothing.
    settings::writePlacement(ini, s);
    QVERIFY_THROWS_EXCEPTION(Error, settings::writeInit(ini, true));

    QCOMPARE(entry(), before);
    QFile out(outside);
    QVERIFY(out.open(QIODevice::ReadOnly));
    QCOMPARE(out.readAll(), outsideText);
    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(outside).constData(), &st) == 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0644));
    // Nothing was left beside it either.
    QCOMPARE(
        QDir(dir_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
        (QStringList{QStringLiteral("outside.txt"), QStringLiteral("settings.ini")}));
}

void SettingsFileTest::saveWritesWhatWasLoaded() {
    write(settings::defaultText());
    Settings s;
    settings::readSettings(IniFile(path_), s);
    s.username = QStringLiteral("jane");
    // Characters an ini file could take for its own syntax, and a trailing space that trimming
    // would lose; the comparison at the end needs them all back.
    s.apiKey = QStringLiteral("k&y#1 ");
    // The file holds hours and minutes only: 07:05:30 is written as 07:05, which is why s is set
    // to 07:05 before the comparison below.
    s.silentFrom = QTime(7, 5, 30);
    s.use = 2;
    IniFile ini(path_);
    settings::writeSettings(ini, s);
    const QByteArray text = content();
    QVERIFY(text.contains("SilentFrom=07:05\r\n"));
    QVERIFY(text.contains("Username=" + EncodeText("jane") + "\r\n"));
    QVERIFY2(!text.contains("k&y#1"), "the key is never stored as typed");
    QVERIFY(text.contains("Use=2\r\n"));
    QVERIFY(!text.contains("Init=1"));
    Settings back;
    settings::readSettings(IniFile(path_), back);
    settings::readUsePopups(IniFile(path_), back);
    s.silentFrom = QTime(7, 5);
    QCOMPARE(back, s);
}

void SettingsFileTest::saveAddsMissingKeysInOrder() {
    write("[Main]\r\nInit=1\r\n");
    Settings s;
    s.active = true; // Active=2 in a file comes back as 1
    IniFile ini(path_);
    settings::writeSettings(ini, s);
    // What is there stays first: [Main] keeps its place and Init its line, and the missing keys
    // follow within the section. The absent sections come after it. UsePopups ends [Alerts] here,
    // although the default text has it first.
    QCOMPARE(content(), QByteArray("[Main]\r\nInit=1\r\nActive=1\r\nUPDInt=1\r\nShow=0\r\nSort=0\r\n"
                                   "[Placement]\r\nTop=0\r\nLeft=0\r\nWidth=0\r\nHeight=0\r\n"
                                   "[User]\r\nUsername=\r\nAPI=\r\n"
                                   "[Alerts]\r\nUse=0\r\nTime=1\r\nSilentEnabled=0\r\nSilentFrom=22:00\r\n"
                                   "SilentTo=08:00\r\nWarningSound=\r\nErrorSound=\r\nRecoverySound=\r\n"
                                   "UsePopups=1\r\n"));
}

void SettingsFileTest::placementWritesOnlyItsKeys() {
    write("[User]\r\nUsername=abc\r\n");
    Settings s;
    // Left 1, top 2, width 3, height 4: all different, so swapped keys would show. Show and Sort
    // are saved with the placement, under [Main], while the user name stays as the file has it.
    s.placement = {1, 2, 3, 4};
    s.show = 6;
    s.username = QStringLiteral("not written");
    IniFile ini(path_);
    settings::writePlacement(ini, s);
    QCOMPARE(content(), QByteArray("[User]\r\nUsername=abc\r\n[Placement]\r\nTop=2\r\nLeft=1\r\nWidth=3\r\n"
                                   "Height=4\r\n[Main]\r\nShow=6\r\nSort=0\r\n"));
}

// Three states of one path: true with no file, false for a writable one, true once the owner may
// only read it.
void SettingsFileTest::readOnlyOrMissing() {
    QVERIFY(settings::isReadOnlyOrMissing(path_));
    write("[Main]\r\n");
    QVERIFY(!settings::isReadOnlyOrMissing(path_));
    QVERIFY(QFile::setPermissions(path_, QFileDevice::ReadOwner));
    QVERIFY(settings::isReadOnlyOrMissing(path_));
}

QTEST_GUILESS_MAIN(SettingsFileTest)
#include "tst_settingsfile.moc"
