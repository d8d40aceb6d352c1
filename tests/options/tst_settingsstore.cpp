// The settings kept by core, without any window: loading with the range rules and the sound
// check, the place of the start-at-log-in step in the load, and the save's refusal of a file it
// must not create. Real files in a temporary program folder.
#include "client/core/LiveSettings.h"
#include "client/core/SettingsFile.h"
#include "client/core/SettingsStore.h"
#include "common/Error.h"
#include "common/Paths.h"
#include "common/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quenwick;

class SettingsStoreTest : public QObject {
    Q_OBJECT
private slots:
    void init();

    void rangeRules_data();
    void rangeRules();
    void registrationStepComesBeforeUsePopups();
    void aFailedRegistrationStepEndsTheLoad();
    void saveNeverCreatesTheFile();
    void serviceAddressesReadOncePerLoad();

private:
    QString path() const { return dir_->filePath(QStringLiteral("settings.ini")); }
    void write(const QByteArray& content) {
        QFile f(path());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }
    std::unique_ptr<QTemporaryDir> dir_;
};

void SettingsStoreTest::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    setProgramFolder(dir_->path());
}

// The poll asks the live settings, which read [Service] at their first use and at each load, never
// at each question.
void SettingsStoreTest::serviceAddressesReadOncePerLoad() {
    write("[Service]\r\nStatusBase=http://127.0.0.1:1/\r\nSiteBase=http://127.0.0.1:2\r\n");
    LiveSettings live;
    QCOMPARE(live.serviceAddresses().statusBase, QStringLiteral("http://127.0.0.1:1"));
    QCOMPARE(live.serviceAddresses().siteBase, QStringLiteral("http://127.0.0.1:2"));
    write("[Service]\r\nStatusBase=http://127.0.0.1:3\r\n");
    QCOMPARE(live.serviceAddresses().statusBase, QStringLiteral("http://127.0.0.1:1"));
    SettingsStore(live).load();
    QCOMPARE(live.serviceAddresses().statusBase, QStringLiteral("http://127.0.0.1:3"));
    QCOMPARE(live.serviceAddresses().siteBase, QString::fromLatin1(defaultSiteBase));
    // A file the load refuses gives the defaults, as a missing one does.
    QVERIFY(QFile::remove(path()));
    QVERIFY(QDir().mkdir(path()));
    SettingsStore(live).load();
    QCOMPARE(live.serviceAddresses().statusBase, QString::fromLatin1(defaultStatusBase));
}

void SettingsStoreTest::rangeRules_data() {
    QTest::addColumn<QByteArray>("stored"); // Use, Time, UPDInt; an empty one is left out
    QTest::addColumn<int>("use");
    QTest::addColumn<int>("time");
    QTest::addColumn<int>("updInt");
    QTest::newRow("in range") << QByteArray("2,0,2") << 2 << 0 << 2;
    QTest::newRow("above") << QByteArray("7,5,9") << 2 << 1 << 3;
    QTest::newRow("below: nothing chosen") << QByteArray("-4,-9,-1") << -1 << -1 << 3;
    QTest::newRow("nothing chosen stays") << QByteArray("-1,-1,0") << -1 << -1 << 3;
    QTest::newRow("missing") << QByteArray(",,") << 0 << 1 << 1;
    QTest::newRow("unreadable") << QByteArray("x,1.5,0x") << 0 << 1 << 1;
}

// What the options would show is in force before any window exists.
void SettingsStoreTest::rangeRules() {
    QFETCH(QByteArray, stored);
    QFETCH(int, use);
    QFETCH(int, time);
    QFETCH(int, updInt);
    const QList<QByteArray> v = stored.split(',');
    const auto line = [](const char* key, const QByteArray& value) {
        return value.isEmpty() ? QByteArray() : key + ("=" + value + "\r\n");
    };
    write("[Main]\r\nInit=1\r\n" + line("UPDInt", v[2]) + "[Alerts]\r\n" + line("Use", v[0]) +
          line("Time", v[1]));
    LiveSettings live;
    const settings::LoadResult r = SettingsStore(live).load();
    QVERIFY(r.fileUsable());
    QCOMPARE(live.values().use, use);
    QCOMPARE(live.values().time, time);
    QCOMPARE(live.values().updInt, updInt);
    // Saved as they are held.
    QVERIFY(SettingsStore(live).save());
    LiveSettings again;
    SettingsStore(again).load();
    QCOMPARE(again.values(), live.values());
}

void SettingsStoreTest::registrationStepComesBeforeUsePopups() {
    write("[Alerts]\r\nUsePopups=0\r\nWarningSound=nowhere/w.mp3\r\n");
    LiveSettings live;
    QVERIFY(live.values().usePopups);
    bool ran = false;
    SettingsStore(live).load([&](const settings::LoadResult& r) {
        ran = true;
        QVERIFY(r.fileUsable());
        QVERIFY(!r.usePopups);
        // The sound paths are checked already; UsePopups is not applied yet.
        QCOMPARE(live.values().warningSound, displayedPath(QString::fromUtf8(settings::defaultWarningSound)));
        QVERIFY(live.values().usePopups);
    });
    QVERIFY(ran);
    QVERIFY(!live.values().usePopups);
}

void SettingsStoreTest::aFailedRegistrationStepEndsTheLoad() {
    write("[Main]\r\nActive=1\r\n[Alerts]\r\nUsePopups=0\r\n");
    LiveSettings live;
    QVERIFY_THROWS_EXCEPTION(Error, SettingsStore(live).load([](const settings::LoadResult&) {
        throw Error(QStringLiteral("Unable to write"));
    }));
    QVERIFY(live.values().active);
    QVERIFY(live.values().usePopups);
}

void SettingsStoreTest::saveNeverCreatesTheFile() {
    LiveSettings live;
    live.edit([](Settings& s) { s.username = QStringLiteral("someone"); });
    QVERIFY(!SettingsStore(live).save());
    SettingsStore(live).savePlacement();
    QVERIFY(!QFile::exists(path()));
}

QTEST_GUILESS_MAIN(SettingsStoreTest)
#include "tst_settingsstore.moc"
