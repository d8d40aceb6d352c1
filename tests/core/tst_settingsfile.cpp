#include "Error.h"
#include "IniFile.h"
#include "SettingsFile.h"
#include "ValueCodec.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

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
    void badTimeStopsTheRead_data();
    void badTimeStopsTheRead();
    void saveWritesWhatWasLoaded();
    void saveAddsMissingKeysInOrder();
    void placementWritesOnlyItsKeys();
    void readOnlyOrMissing();

private:
    void write(const QByteArray& content) {
        QFile f(path_);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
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
    QTest::newRow("UPDInt=2") << QByteArray("UPDInt=2") << false << 1800000 << 0 << 0;
    QTest::newRow("UPDInt=0") << QByteArray("UPDInt=0") << false << 3600000 << 0 << 0;
    QTest::newRow("UPDInt=3") << QByteArray("UPDInt=3") << false << 3600000 << 0 << 0;
    QTest::newRow("UPDInt=9") << QByteArray("UPDInt=9") << false << 3600000 << 0 << 0;
    QTest::newRow("UPDInt=abc is missing") << QByteArray("UPDInt=abc") << false << 900000 << 0 << 0;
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

void SettingsFileTest::badTimeStopsTheRead_data() {
    QTest::addColumn<QByteArray>("alerts");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QTime>("from");
    QTest::newRow("empty SilentTo") << QByteArray("SilentFrom=06:30\r\nSilentTo=\r\n")
                                    << "'' is not a valid time" << QTime(6, 30);
    QTest::newRow("words in SilentFrom")
        << QByteArray("SilentFrom=late\r\n") << "'late' is not a valid time" << QTime(1, 2);
}

void SettingsFileTest::badTimeStopsTheRead() {
    QFETCH(QByteArray, alerts);
    QFETCH(QString, message);
    QFETCH(QTime, from);
    write("[Alerts]\r\nUse=2\r\n" + alerts + "WarningSound=x.mp3\r\n");
    Settings s;
    s.silentFrom = QTime(1, 2);
    s.warningSound = QStringLiteral("before.mp3");
    try {
        settings::readSettings(IniFile(path_), s);
        QFAIL("no error");
    } catch (const Error& e) {
        QCOMPARE(e.message(), message);
    }
    QCOMPARE(s.use, 2);           // read before the bad key
    QCOMPARE(s.silentFrom, from); // read when it came before the bad one
    QCOMPARE(s.warningSound, QStringLiteral("before.mp3"));
}

void SettingsFileTest::saveWritesWhatWasLoaded() {
    write(settings::defaultText());
    Settings s;
    settings::readSettings(IniFile(path_), s);
    s.username = QStringLiteral("jane");
    s.apiKey = QStringLiteral("k&y#1 ");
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
    s.placement = {1, 2, 3, 4};
    s.show = 6;
    s.username = QStringLiteral("not written");
    IniFile ini(path_);
    settings::writePlacement(ini, s);
    QCOMPARE(content(), QByteArray("[User]\r\nUsername=abc\r\n[Placement]\r\nTop=2\r\nLeft=1\r\nWidth=3\r\n"
                                   "Height=4\r\n[Main]\r\nShow=6\r\nSort=0\r\n"));
}

void SettingsFileTest::readOnlyOrMissing() {
    QVERIFY(settings::isReadOnlyOrMissing(path_));
    write("[Main]\r\n");
    QVERIFY(!settings::isReadOnlyOrMissing(path_));
    QVERIFY(QFile::setPermissions(path_, QFileDevice::ReadOwner));
    QVERIFY(settings::isReadOnlyOrMissing(path_));
}

QTEST_GUILESS_MAIN(SettingsFileTest)
#include "tst_settingsfile.moc"
