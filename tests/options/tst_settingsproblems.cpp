// The options dialog over a settings file it must not read or write: what the user is told, and
// that nothing is ever written over what stands in the file's place.
#include "client/core/AlertPlayer.h"
#include "client/core/LiveSettings.h"
#include "client/core/StatusMonitor.h"
#include "client/ui/OptionsFormUnit.h"
#include "common/ProgramFolder.h"
#include "tests/support/TestDesktop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace quenwick;

namespace {

class SilentOutput : public SoundOutput {
public:
    void play(const QString&) override {}
    void stop() override {}
};

} // namespace

class SettingsProblemsTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void refusedFileIsToldOnceAndNeverWritten_data();
    void refusedFileIsToldOnceAndNeverWritten();

private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<test::TestDesktop> desktop_;
    std::unique_ptr<LiveSettings> settings_;
    std::unique_ptr<StatusMonitor> monitor_;
    std::unique_ptr<AlertPlayer> alerts_;
    std::unique_ptr<TOptionsForm> form_;
};

void SettingsProblemsTest::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("Prog")));
    qputenv("XDG_CONFIG_HOME", dir_->filePath(QStringLiteral("config")).toUtf8());
    setProgramFolder(dir_->filePath(QStringLiteral("Prog")));
    desktop_ = std::make_unique<test::TestDesktop>();
}

void SettingsProblemsTest::cleanup() {
    form_.reset();
    alerts_.reset();
    monitor_.reset();
    settings_.reset();
    desktop_.reset();
}

void SettingsProblemsTest::refusedFileIsToldOnceAndNeverWritten_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("told");
    QTest::newRow("link to a file outside") << "link"
                                            << "settings.ini is not a regular file";
    QTest::newRow("FIFO") << "fifo"
                          << "settings.ini is not a regular file";
    QTest::newRow("2 MiB file") << "large"
                                << "settings.ini is larger than 1 MiB";
}

void SettingsProblemsTest::refusedFileIsToldOnceAndNeverWritten() {
    QFETCH(QString, kind);
    QFETCH(QString, told);
    const QString path = LiveSettings::filePath();
    const QString outside = dir_->filePath(QStringLiteral("passwd"));
    // What the outside file holds would make the program active, had it been read.
    const QByteArray outsideText = "[Main]\r\nActive=1\r\nInit=1\r\n";
    {
        QFile f(kind == u"large" ? path : outside);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(outsideText);
        if (kind == u"large")
            f.write(QByteArray(2 << 20, ';'));
    }
    QVERIFY(QFile::setPermissions(kind == u"large" ? path : outside,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                      QFileDevice::ReadOther));
    if (kind == u"link")
        QVERIFY(QFile::link(outside, path));
    else if (kind == u"fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    const auto state = [&] {
        QFile f(kind == u"large" ? path : outside);
        return std::pair(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray(),
                         QFileInfo(f).permissions());
    };
    const auto before = state();

    settings_ = std::make_unique<LiveSettings>();
    monitor_ = std::make_unique<StatusMonitor>(*settings_);
    alerts_ = std::make_unique<AlertPlayer>([] { return std::make_unique<SilentOutput>(); });
    form_ = std::make_unique<TOptionsForm>(*settings_, *monitor_, *alerts_);
    form_->FormCreate();
    // Told once; the defaults in force; no first-run question whose answer could not be kept.
    QCOMPARE(desktop_->errors, QStringList{told});
    QCOMPARE(desktop_->questions, QStringList());
    QVERIFY(!settings_->values().active);
    // Showing the dialog saves the placement and reloads: neither writes nor tells it again.
    form_->show();
    QCOMPARE(desktop_->errors, QStringList{told});
    // OK fails with its error and the dialog stays, as for any save that fails.
    QTest::mouseClick(form_->OKBtn, Qt::LeftButton);
    QCOMPARE(desktop_->errors, (QStringList{told, QStringLiteral("Unable to write to %1").arg(path)}));
    QVERIFY(form_->isVisible());

    QCOMPARE(state(), before);
    QCOMPARE(QFileInfo(path).isSymLink(), kind == u"link");
    QCOMPARE(QDir(QFileInfo(path).path())
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
             QStringList{QStringLiteral("settings.ini")});
}

QTEST_MAIN(SettingsProblemsTest)
#include "tst_settingsproblems.moc"
