// The real windows, offscreen, against the demo service on loopback.
#include "client/core/LiveSettings.h"
#include "client/core/ProgramMutex.h"
#include "client/core/SettingsFile.h"
#include "client/core/StatusMessages.h"
#include "client/core/StatusMonitor.h"
#include "client/core/Texts.h"
#include "client/ui/ApplicationForm.h"
#include "client/ui/Forms.h"
#include "client/ui/MainFormUnit.h"
#include "client/ui/OptionsFormUnit.h"
#include "client/ui/RadioGroup.h"
#include "client/ui/TargetTreeModel.h"
#include "client/ui/UpdateFormUnit.h"
#include "common/IniFile.h"
#include "common/Paths.h"
#include "common/ProgramFolder.h"
#include "common/ValueCodec.h"
#include "tests/support/DemoService.h"
#include "tests/support/StatusMonitorProbe.h"
#include "tests/support/TestDesktop.h"
#include "tests/ui/AppFixture.h"

#include <QActionGroup>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeView>
#include <atomic>
#include <thread>
#include <unistd.h>

using namespace quenwick;
using quenwick::test::codeOf;
using quenwick::test::DemoService;

namespace {

// A small response: ids, labels and states chosen so that every filter and both orders differ.
const QStringList fixtureRows = {
    "7;beta shop;Berlin;x;x;UP;x;x;fast",       "7;beta shop;Paris;x;x;UP;x;x;ok",
    "3;Alpha site;Berlin;x;x;DOWN;x;x;timeout", "3;Alpha site;Paris;x;x;DOWN;x;x;timeout",
    "9;alpha2 blog;Berlin;x;x;DOWN;x;x;503",    "9;alpha2 blog;Paris;x;x;UP;x;x;fast",
    "5;Zeta archive;Berlin;x;x;Suspended;x;x;", "1;Mail;Rome;x;x;UP",
};

struct Node {
    QString label;
    int picture;
};

} // namespace

class TolvaneTest : public test::AppFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startUpOrderAndDefaultFile();
    void existingFileIsNeverTouched();
    void killedDownloadsLeaveNothing();
    void messages_data();
    void messages();
    void pollOutcomes_data();
    void pollOutcomes();
    void fullCycleFillsTheTree_data();
    void fullCycleFillsTheTree();
    void viewMenusRequestAndCheck();
    void detailsLink();
    void pollAskedForDuringADownloadIsQueued();
    void loadSettingsRows_data();
    void loadSettingsRows();
    void badTimeDefaultsItsKeyAlone();
    void firstRunQuestionCutShort();
    void saveAtCloseAndReadOnlyFile();
    void closingOverALinkAsks();
    void showTimerAndClosing();
    void trayClickTogglesAndMenuShows();
    void secondStartHandsOver();
    void loadingAnimationOnlyWhileSeen();
    void trayUsedWhileStarting();
    void versionOffer_data();
    void versionOffer();
    void folderOfTheSystemIsNeverWritten();

private:
    void writeSettings(const QByteArray& extra, bool active = true, const QString& user = "demo",
                       const QString& key = "demo-key");
    QList<Node> topNodes() const;
};

void TolvaneTest::initTestCase() {
    startService();
}

void TolvaneTest::init() {
    prepare();
}

void TolvaneTest::cleanup() {
    finish();
}

void TolvaneTest::writeSettings(const QByteArray& extra, bool active, const QString& user,
                                const QString& key) {
    QByteArray text = "[User]\r\nUsername=" + EncodeText(user.toUtf8()) +
                      "\r\nAPI=" + EncodeText(key.toUtf8()) + "\r\n[Main]\r\nActive=" + (active ? "1" : "0") +
                      "\r\nInit=1\r\n" + extra + "[Service]\r\n" + "StatusBase=" + demo_->baseUrl().toUtf8() +
                      "\r\nSiteBase=" + demo_->baseUrl().toUtf8() + "\r\n";
    QFile f(settingsPath());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

QList<Node> TolvaneTest::topNodes() const {
    QList<Node> nodes;
    const QAbstractItemModel* m = main()->MainTree->model();
    for (int r = 0; r < m->rowCount(); ++r) {
        const QModelIndex i = m->index(r, 0);
        nodes.push_back({i.data().toString(), i.data(TargetTreeModel::PictureRole).toInt()});
    }
    return nodes;
}

void TolvaneTest::startUpOrderAndDefaultFile() {
    start();
    QCOMPARE(app_->creationOrder(),
             QStringList({"ApplicationFrm", "MainForm", "OptionsForm", "HelpForm", "AboutForm", "UpdateForm",
                          "BaloonBackForm", "BaloonFrontForm"}));
    QFile f(settingsPath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The defaults were on disk for the first load, whose first-run question then set Init.
    QCOMPARE(f.readAll(), settings::defaultText().replace("Init=0", "Init=1"));
    QCOMPARE(desktop_->shown.size(), 1);
    QVERIFY(!(f.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther)));
    // The first load saw the defaults on disk.
    const TOptionsForm* o = forms().OptionsForm;
    QVERIFY(o->ActiveCB->isChecked());
    QVERIFY(o->min15RB->isChecked());
    QCOMPARE(main()->monitor().pollIntervalMs(), 900000);
    QCOMPARE(o->UseAlertsRG->itemIndex(), 1);
    QCOMPARE(o->AlertsTimeRG->itemIndex(), 1);
    QVERIFY(o->UsePopupsCB->isChecked());
    QVERIFY(!o->sintEnabled->isChecked());
    QVERIFY(!o->sintFrom->isEnabled());
    QCOMPARE(o->sintFrom->time(), QTime(22, 0));
    QCOMPARE(o->sintTo->time(), QTime(8, 0));
    // The default file holds it with backslashes; it is shown with the platform's separator.
    QCOMPARE(o->ErrorSound->text(), QStringLiteral("res/sounds/Default/error.mp3"));
    QCOMPARE(main()->geometry(), QRect(720, 145, 250, 577));
    // Active, but no account yet.
    QCOMPARE(codeOf(main()->shownMessage()), int(MsgNoAccount));
    QCOMPARE(codeOf(frame()->trayState()), int(TrayDisabled));
    QVERIFY(!main()->monitor().pollTimerActive());
    QVERIFY(!main()->isVisible());
    QVERIFY(!frame()->isVisible());
}

void TolvaneTest::existingFileIsNeverTouched() {
    for (const QByteArray& content : {QByteArray(), QByteArray("[Main]\nShow=3\n")}) {
        {
            QFile f(settingsPath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        start();
        QCOMPARE(app_->settings().values().show, content.isEmpty() ? 0 : 3);
        QCOMPARE(forms().OptionsForm->ActiveCB->isChecked(),
                 false); // the missing value, not the default text's
        QCOMPARE(codeOf(main()->shownMessage()), int(MsgInactive));
        app_.reset();
        // The frame left the file as it was; only the first-run question's answer joined it.
        QFile f(settingsPath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().startsWith(content));
        QCOMPARE(IniFile(settingsPath()).readString("Main", "Init", {}), QByteArray("1"));
    }
}

// A download killed with the program leaves its body file beside the answer's name; the next start,
// holding the instance lock, removes what only a killed download of this user can have left.
void TolvaneTest::killedDownloadsLeaveNothing() {
    writeSettings({}, false);
    const auto make = [&](const QString& name, QFileDevice::Permissions permissions) {
        QFile f(dir_->filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("1;Old;Rome;x;x;UP\n");
        f.close();
        QVERIFY(QFile::setPermissions(f.fileName(), permissions));
    };
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    make(QStringLiteral("rec.dat.a1B2c3"), ownerOnly);                          // a killed poll's
    make(QStringLiteral("ver.dat.Zz09xY"), ownerOnly);                          // a killed check's
    make(QStringLiteral("rec.dat.backup"), ownerOnly | QFileDevice::ReadGroup); // the user's copy
    make(QStringLiteral("rec.dat.old"), ownerOnly);                             // not a body file's name
    QVERIFY(QFile::link(QStringLiteral("rec.dat.old"), dir_->filePath(QStringLiteral("rec.dat.Link12"))));
    start();
    const QStringList left =
        QDir(dir_->path()).entryList({QStringLiteral("*.dat*")}, QDir::AllEntries | QDir::System, QDir::Name);
    QCOMPARE(left, (QStringList{"rec.dat.Link12", "rec.dat.backup", "rec.dat.old"}));
}

void TolvaneTest::messages_data() {
    QTest::addColumn<unsigned>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("tray");
    QTest::addColumn<int>("height");
    for (unsigned code = 0; code < statusMessages.size(); ++code) {
        const StatusMessage& m = statusMessages[code];
        QTest::addRow("%u", code) << code << QString::fromUtf8(m.text) << m.trayState << m.panelHeight;
    }
    QTest::newRow("9 keeps the text") << 9u << QString::fromUtf8(statusMessages[8].text) << -1 << 100;
}

void TolvaneTest::messages() {
    QFETCH(unsigned, code);
    QFETCH(QString, text);
    QFETCH(int, tray);
    QFETCH(int, height);
    writeSettings({});
    start();
    main()->show();
    StatusMonitorProbe::showMessage(main()->monitor(),
                                    MsgNoAccount); // tall, with the link: every code must undo it
    frame()->SetTrayState(TrayDownWarning, QStringLiteral("1 down and 1 warning"));
    StatusMonitorProbe::showMessage(main()->monitor(), MessageCode(code));
    QCOMPARE(main()->MessageLabel->text(), text);
    QVERIFY(main()->MessagePanel->isVisible());
    QCOMPARE(main()->MessagePanel->height(), height);
    QCOMPARE(main()->URLLabel->isVisible(), height == 150);
    QCOMPARE(main()->MsgOptBtn->geometry().bottom() + 1, height - 18);
    QCOMPARE(codeOf(frame()->trayState()), tray < 0 ? int(TrayDownWarning) : tray);
    QCOMPARE(frame()->trayHint(), tray < 0 ? QStringLiteral("1 down and 1 warning") : text);
    QCOMPARE(main()->MainTree->model()->rowCount(), 0);
}

void TolvaneTest::pollOutcomes_data() {
    QTest::addColumn<bool>("active");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("setup"); // answer:NAME, raw:LINE|LINE, fault:KIND, closed, or empty
    QTest::addColumn<int>("message");
    QTest::addColumn<int>("tray");
    QTest::addColumn<bool>("requested");
    QTest::addColumn<bool>("statusFileLeft");
    QTest::newRow("inactive") << false << "demo"
                              << "demo-key"
                              << "" << int(MsgInactive) << int(TrayDisabled) << false << false;
    QTest::newRow("no credentials") << true << ""
                                    << ""
                                    << "" << int(MsgNoAccount) << int(TrayDisabled) << false << false;
    QTest::newRow("no key: the service decides") << true << "demo"
                                                 << ""
                                                 << "" << int(MsgWrongKey) << int(TrayKey) << true << false;
    QTest::newRow("wrong user name") << true << "nobody"
                                     << "demo-key"
                                     << "" << int(MsgWrongUsername) << int(TrayKey) << true << false;
    QTest::newRow("wrong key") << true << "demo"
                               << "bad"
                               << "" << int(MsgWrongKey) << int(TrayKey) << true << false;
    QTest::newRow("no targets") << true << "demo"
                                << "demo-key"
                                << "answer:no-targets" << int(MsgNoTargets) << int(TrayDisabled) << true
                                << false;
    QTest::newRow("service error") << true << "demo"
                                   << "demo-key"
                                   << "answer:error" << int(MsgServiceError) << int(TrayDisabled) << true
                                   << false;
    QTest::newRow("error word in a label")
        << true << "demo"
        << "demo-key"
        << "raw:1;Monkey shop;Rome;x;x;UP" << int(MsgWrongKey) << int(TrayKey) << true << false;
    QTest::newRow("row of 7 fields") << true << "demo"
                                     << "demo-key"
                                     << "raw:3;Mail;Rome;x;x;UP;x" << int(MsgNoConnection)
                                     << int(TrayDisabled) << true << false;
    QTest::newRow("bad id") << true << "demo"
                            << "demo-key"
                            << "raw:x3;Mail;Rome;x;x;UP" << int(MsgNoConnection) << int(TrayDisabled) << true
                            << false;
    QTest::newRow("empty answer") << true << "demo"
                                  << "demo-key"
                                  << "raw:" << int(MsgNoMatch) << int(TrayOK) << true << false;
    QTest::newRow("server failure") << true << "demo"
                                    << "demo-key"
                                    << "fault:status" << int(MsgNoConnection) << int(TrayDisabled) << true
                                    << false;
    QTest::newRow("body cut short") << true << "demo"
                                    << "demo-key"
                                    << "fault:short" << int(MsgNoConnection) << int(TrayDisabled) << true
                                    << false;
    QTest::newRow("connection reset")
        << true << "demo"
        << "demo-key"
        << "fault:reset" << int(MsgNoConnection) << int(TrayDisabled) << true << false;
    QTest::newRow("nobody listening")
        << true << "demo"
        << "demo-key"
        << "closed" << int(MsgNoConnection) << int(TrayDisabled) << false << false;
}

void TolvaneTest::pollOutcomes() {
    QFETCH(bool, active);
    QFETCH(QString, user);
    QFETCH(QString, key);
    QFETCH(QString, setup);
    QFETCH(int, message);
    QFETCH(int, tray);
    QFETCH(bool, requested);
    QFETCH(bool, statusFileLeft);
    writeSettings({}, active, user, key);
    if (setup.startsWith(u"answer:"))
        QVERIFY(demo_->queueServiceAnswer(setup.mid(7)));
    else if (setup.startsWith(u"raw:"))
        QVERIFY(demo_->queueRawLines(setup.mid(4).isEmpty() ? QStringList() : setup.mid(4).split(u'|')));
    else if (setup.startsWith(u"fault:"))
        QVERIFY(
            demo_->setFault(QStringLiteral("/textserver.php"), setup.mid(6), {{"code", 500}, {"bytes", 10}}));
    // The addresses are read with the settings, so the change comes before the start.
    if (setup == u"closed")
        IniFile(settingsPath()).writeString("Service", "StatusBase", "http://127.0.0.1:1");
    start();
    // An old response must never be read as this poll's.
    QFile old(dir_->filePath(QStringLiteral("rec.dat")));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("1;Old;Rome;x;x;UP\n");
    old.close();
    QVERIFY(refreshAndWait());
    QCOMPARE(codeOf(main()->shownMessage()), message);
    QCOMPARE(codeOf(frame()->trayState()), tray);
    // The hint tells what the panel tells; one failed poll is not yet announced as a failure.
    QCOMPARE(frame()->trayHint(), message >= 0 && statusMessages[size_t(message)].trayState >= 0
                                      ? QString::fromUtf8(statusMessages[size_t(message)].text)
                                      : QString());
    QCOMPARE(main()->MainTree->model()->rowCount(), 0);
    const bool sent = !demo_->requestLog().filter(QStringLiteral("/textserver.php")).isEmpty();
    QCOMPARE(sent, requested);
    // A cycle that stops before its request leaves the old file for the next one to delete.
    const bool stoppedEarly = !active || (user.isEmpty() && key.isEmpty());
    QCOMPARE(QFile::exists(dir_->filePath(QStringLiteral("rec.dat"))), statusFileLeft || stoppedEarly);
    QVERIFY(!main()->monitor().pollRunning());
}

void TolvaneTest::fullCycleFillsTheTree_data() {
    QTest::addColumn<int>("show");
    QTest::addColumn<int>("sort");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QList<int>>("pictures");
    using P = TargetTreeModel::Picture;
    QTest::newRow("all, by label") << 0 << 0
                                   << QStringList{"Alpha site", "alpha2 blog", "beta shop", "Mail",
                                                  "Zeta archive"}
                                   << QList<int>{P::PicDown, P::PicWarning, P::PicOK, P::PicOK,
                                                 P::PicSuspended};
    QTest::newRow("all, by status") << 0 << 1
                                    << QStringList{"beta shop", "Mail", "Alpha site", "alpha2 blog",
                                                   "Zeta archive"}
                                    << QList<int>{P::PicOK, P::PicOK, P::PicDown, P::PicWarning,
                                                  P::PicSuspended};
    QTest::newRow("all, response order")
        << 0 << 5 << QStringList{"beta shop", "Alpha site", "alpha2 blog", "Zeta archive", "Mail"}
        << QList<int>{P::PicOK, P::PicDown, P::PicWarning, P::PicSuspended, P::PicOK};
    QTest::newRow("active") << 1 << 0 << QStringList{"Alpha site", "alpha2 blog", "beta shop", "Mail"}
                            << QList<int>{P::PicDown, P::PicWarning, P::PicOK, P::PicOK};
    QTest::newRow("down") << 2 << 0 << QStringList{"Alpha site"} << QList<int>{P::PicDown};
    QTest::newRow("ok") << 3 << 0 << QStringList{"beta shop", "Mail"} << QList<int>{P::PicOK, P::PicOK};
    QTest::newRow("suspended") << 4 << 0 << QStringList{"Zeta archive"} << QList<int>{P::PicSuspended};
    QTest::newRow("warnings") << 5 << 0 << QStringList{"alpha2 blog"} << QList<int>{P::PicWarning};
    QTest::newRow("down and warnings")
        << 6 << 1 << QStringList{"Alpha site", "alpha2 blog"} << QList<int>{P::PicDown, P::PicWarning};
    QTest::newRow("unknown filter shows all")
        << 9 << 0 << QStringList{"Alpha site", "alpha2 blog", "beta shop", "Mail", "Zeta archive"}
        << QList<int>{P::PicDown, P::PicWarning, P::PicOK, P::PicOK, P::PicSuspended};
}

void TolvaneTest::fullCycleFillsTheTree() {
    QFETCH(int, show);
    QFETCH(int, sort);
    QFETCH(QStringList, labels);
    QFETCH(QList<int>, pictures);
    writeSettings(QStringLiteral("Show=%1\r\nSort=%2\r\n").arg(show).arg(sort).toUtf8());
    QVERIFY(demo_->queueRawLines(fixtureRows));
    start();
    QVERIFY(refreshAndWait());
    QCOMPARE(codeOf(main()->shownMessage()), -1);
    const QList<Node> nodes = topNodes();
    QStringList gotLabels;
    QList<int> gotPictures;
    for (const Node& n : nodes) {
        gotLabels << n.label;
        gotPictures << n.picture;
    }
    QCOMPARE(gotLabels, labels);
    QCOMPARE(gotPictures, pictures);
    // The summary sees every target, whatever the filter.
    QCOMPARE(codeOf(frame()->trayState()), int(TrayDownWarning));
    QCOMPARE(frame()->trayHint(), QStringLiteral("1 down and 1 warning"));
    QVERIFY(!QFile::exists(dir_->filePath(QStringLiteral("rec.dat"))));
    QVERIFY(!main()->LoadingAni->isVisible());

    // Location lines under their target, with their pictures.
    const QAbstractItemModel* m = main()->MainTree->model();
    for (int r = 0; r < m->rowCount(); ++r) {
        const QModelIndex target = m->index(r, 0);
        if (target.data().toString() != u"alpha2 blog")
            continue;
        QCOMPARE(m->rowCount(target), 2);
        QCOMPARE(m->index(0, 0, target).data().toString(), QStringLiteral("Berlin - DOWN - 503"));
        QCOMPARE(m->index(0, 0, target).data(TargetTreeModel::PictureRole).toInt(),
                 int(TargetTreeModel::PicOther));
        QCOMPARE(m->index(1, 0, target).data(TargetTreeModel::PictureRole).toInt(),
                 int(TargetTreeModel::PicUp));
        QCOMPARE(m->parent(m->index(1, 0, target)), target);
    }
}

void TolvaneTest::viewMenusRequestAndCheck() {
    writeSettings("Show=9\r\nSort=1\r\n");
    start();
    const auto checked = [](QActionGroup* g) {
        return g->checkedAction() ? g->checkedAction()->data().toInt() : -1;
    };
    QCOMPARE(checked(main()->displayGroup), 0); // no item for 9: the mark stays where it was
    QCOMPARE(checked(main()->orderGroup), 1);
    QVERIFY(demo_->queueRawLines(fixtureRows));
    main()->show();
    QTest::qWait(0);
    main()->ShowTimer->stop(); // this test drives the polls itself
    frame()->SetTrayState(TrayDown, QStringLiteral("x"));
    QVERIFY(demo_->setFault(QStringLiteral("/textserver.php"), QStringLiteral("delay"), {{"ms", 300}}));
    bool feedback = true;
    // Fires while the download runs.
    QTimer::singleShot(
        0, main(), [&] { feedback = !main()->LoadingAni->isHidden() || frame()->trayState() != TrayDown; });
    QSignalSpy finished(&main()->monitor(), &StatusMonitor::pollFinished);
    main()->displayGroup->actions().at(2)->trigger(); // "Down"
    QVERIFY(finished.wait(10000));
    QVERIFY2(!feedback, "a menu choice shows no loading animation and keeps the tray");
    QCOMPARE(app_->settings().values().show, 2);
    QCOMPARE(checked(main()->displayGroup), 2);
    QCOMPARE(demo_->requestLog().filter(QStringLiteral("/textserver.php")).size(), 1);
    QCOMPARE(topNodes().size(), 1);
    QVERIFY(!main()->LoadingAni->isVisible()); // no loading feedback for a menu choice
}

void TolvaneTest::detailsLink() {
    writeSettings({});
    QVERIFY(demo_->queueRawLines({"1234;Shop;Berlin;x;x;UP;x;x;fast", "1234;Shop;Paris;x;x;UP;x;x;fast",
                                  "77;Store;Rome;x;x;UP;x;x;fast"}));
    start();
    main()->show();
    main()->ShowTimer->stop();
    QVERIFY(refreshAndWait());
    QTreeView* tree = main()->MainTree;
    const QModelIndex target = tree->model()->index(0, 0);
    QVERIFY(target.isValid());
    // A right-button press selects the node and enables "Additional info".
    QTest::mousePress(tree->viewport(), Qt::RightButton, {}, tree->visualRect(target).center());
    QCOMPARE(tree->currentIndex(), target);
    QVERIFY(main()->miMore->isEnabled());
    QVERIFY(tree->isExpanded(target));
    main()->miMore->trigger();
    QTest::keyClick(tree, Qt::Key_Return);
    const QUrl expected(demo_->baseUrl() + QStringLiteral("/targets/details.php?id=1234"));
    QCOMPARE(desktop_->urls, (QList<QUrl>{expected, expected}));
    // A location line opens nothing, and its target stays open under the pointer.
    const QModelIndex line = tree->model()->index(1, 0, target);
    QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(line).center());
    QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(line).center());
    QCOMPARE(tree->currentIndex(), line);
    QVERIFY(tree->isExpanded(target));
    QTest::mousePress(tree->viewport(), Qt::RightButton, {}, tree->visualRect(line).center());
    QCOMPARE(tree->currentIndex(), line);
    QVERIFY(!main()->miMore->isEnabled());
    QTest::keyClick(tree, Qt::Key_Return);
    main()->openDetails();
    QCOMPARE(desktop_->urls.size(), 2);
    // Another target opens and the first one closes.
    const QModelIndex other = tree->model()->index(1, 0);
    QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(other).center());
    QCOMPARE(tree->currentIndex(), other);
    QVERIFY(tree->isExpanded(other));
    QVERIFY(!tree->isExpanded(target));
}

void TolvaneTest::pollAskedForDuringADownloadIsQueued() {
    writeSettings({});
    QVERIFY(demo_->queueRawLines(fixtureRows));
    QVERIFY(demo_->queueRawLines({"2;Second;Rome;x;x;DOWN"}));
    QVERIFY(demo_->setFault(QStringLiteral("/textserver.php"), QStringLiteral("delay"),
                            {{"ms", 1000}, {"times", 1}}));
    start();
    int whileRunning = 0;
    // Asked for twice while the first download runs: one more poll follows, not two.
    QTimer::singleShot(0, main(), [&] {
        whileRunning += main()->monitor().pollRunning();
        main()->monitor().RequestStatus();
        main()->monitor().RefreshStatus();
    });
    QSignalSpy finished(&main()->monitor(), &StatusMonitor::pollFinished);
    main()->monitor().RefreshStatus();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 10000);
    QCOMPARE(whileRunning, 1);
    QCoreApplication::processEvents();
    QVERIFY(!main()->monitor().pollRunning());
    QCOMPARE(finished.size(), 2);
    QCOMPARE(demo_->requestLog().filter(QStringLiteral("/textserver.php")).size(), 2);
    QCOMPARE(topNodes().size(), 1);
    QCOMPARE(topNodes().first().label, QStringLiteral("Second"));
}

void TolvaneTest::loadSettingsRows_data() {
    QTest::addColumn<QByteArray>("extra");
    QTest::addColumn<int>("rg");     // UseAlertsRG index
    QTest::addColumn<bool>("shown"); // time and Do Not Disturb groups
    QTest::addColumn<bool>("customize");
    QTest::addColumn<int>("savedUse");
    QTest::newRow("Use=7") << QByteArray("[Alerts]\r\nUse=7\r\n") << 2 << true << false << 2;
    QTest::newRow("Use=0") << QByteArray("[Alerts]\r\nUse=0\r\n") << 0 << false << false << 0;
    QTest::newRow("Use=1") << QByteArray("[Alerts]\r\nUse=1\r\n") << 1 << true << true << 1;
    QTest::newRow("Use=-3") << QByteArray("[Alerts]\r\nUse=-3\r\n") << -1 << true << false << -1;
}

void TolvaneTest::loadSettingsRows() {
    QFETCH(QByteArray, extra);
    QFETCH(int, rg);
    QFETCH(bool, shown);
    QFETCH(bool, customize);
    QFETCH(int, savedUse);
    writeSettings(extra);
    start();
    TOptionsForm* o = forms().OptionsForm;
    QCOMPARE(o->UseAlertsRG->itemIndex(), rg);
    QCOMPARE(!o->AlertsTimeRG->isHidden(), shown);
    QCOMPARE(!o->sintBox->isHidden(), shown);
    QCOMPARE(o->CustomizeSoundsBtn->isEnabled(), customize);
    QCOMPARE(o->UsernameField->text(), QStringLiteral("demo"));
    QCOMPARE(o->ApikeyField->text(), QStringLiteral("demo-key"));
    // Active with both credentials: timed polling runs from the start.
    QVERIFY(main()->monitor().pollTimerActive());
    o->SaveSettings();
    QCOMPARE(IniFile(settingsPath()).readInteger("Alerts", "Use", 99), savedUse);
}

void TolvaneTest::badTimeDefaultsItsKeyAlone() {
    writeSettings("[Alerts]\r\nUse=2\r\nSilentFrom=7:5\r\nSilentTo=soon\r\nWarningSound=/no/such.mp3\r\n");
    start();
    TOptionsForm* o = forms().OptionsForm;
    const QStringList told{
        QStringLiteral("'soon' is not a valid time for SilentTo in settings.ini; 08:00 is used instead.")};
    QCOMPARE(desktop_->errors, told);
    QCOMPARE(o->UseAlertsRG->itemIndex(), 2);
    QCOMPARE(o->sintFrom->time(), QTime(7, 5));
    QCOMPARE(o->sintTo->time(), QTime(8, 0)); // its default
    QCOMPARE(o->WarningSound->text(),
             displayedPath(QString::fromUtf8(settings::defaultWarningSound))); // checked
    // The load went to its end: timed polling runs, and no message stands.
    QVERIFY(main()->monitor().pollTimerActive());
    QCOMPARE(codeOf(main()->shownMessage()), -1);
    // A reload of the same file does not tell it again.
    o->CancelBtnClick();
    QCOMPARE(desktop_->errors, told);
}

// The program ends while the first-run question is open (here by the tray's Close; a signal
// closes the frame the same way): nobody answered, so Init stays unset and the question comes
// back at the next start; the closing save still runs.
void TolvaneTest::firstRunQuestionCutShort() {
    writeSettings({});
    {
        QFile f(settingsPath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QByteArray text = f.readAll();
        f.close();
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.replace("Init=1\r\n", ""));
    }
    desktop_->whileConfirming = [this] {
        desktop_->whileConfirming = nullptr;
        QVERIFY(frame()->close());
    };
    app_ = std::make_unique<Application>(ProgramMutexes::claim(mutexName_));
    QVERIFY(!app_->start());
    QCOMPARE(desktop_->questions, QStringList{QString::fromUtf8(texts::runAtStartupQuestion)});
    const IniFile ini(settingsPath());
    QCOMPARE(ini.readString("Main", "Init", "absent"), QByteArray("absent"));
    QCOMPARE(ini.readString("Alerts", "UsePopups", "absent"), QByteArray("1"));
}

void TolvaneTest::saveAtCloseAndReadOnlyFile() {
    writeSettings("Show=2\r\n[Alerts]\r\nSilentFrom=07:05\r\n");
    start();
    app_->settings().edit([](Settings& v) { v.show = 5; });
    forms().OptionsForm->UsernameField->setText(QStringLiteral("other"));
    // Read-only: nothing is written and the program still ends.
    QVERIFY(QFile::setPermissions(settingsPath(), QFileDevice::ReadOwner));
    QByteArray before;
    {
        QFile f(settingsPath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        before = f.readAll();
    }
    QVERIFY(frame()->close());
    QFile f(settingsPath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
    f.close();
    // Writable: closing the frame saves every live setting.
    QVERIFY(QFile::setPermissions(settingsPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QVERIFY(frame()->close());
    const IniFile ini(settingsPath());
    QCOMPARE(ini.readInteger("Main", "Show", 0), 5);
    QCOMPARE(DecodeText(ini.readString("User", "Username", {})), QByteArray("other"));
    QCOMPARE(ini.readString("Alerts", "SilentFrom", {}), QByteArray("07:05"));
    QCOMPARE(ini.readString("Main", "Init", {}), QByteArray("1"));
}

// A link put in the file's place while the program runs: the closing save writes nothing through
// it and asks whether to close without saving, as any failed save does.
void TolvaneTest::closingOverALinkAsks() {
    writeSettings({});
    start();
    const QString outside = dir_->filePath(QStringLiteral("outside.txt"));
    {
        QFile f(outside);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("root:x:0:0:root:/root:/bin/bash\n");
    }
    QVERIFY(QFile::setPermissions(outside, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ReadGroup | QFileDevice::ReadOther));
    QVERIFY(QFile::remove(settingsPath()));
    QVERIFY(QFile::link(outside, settingsPath()));
    desktop_->answers = {false, true};
    QVERIFY(!frame()->close());
    QVERIFY(!frame()->closed());
    QVERIFY(frame()->close());
    QVERIFY(frame()->closed());
    const QString failed = QStringLiteral("Unable to write to %1").arg(settingsPath());
    QCOMPARE(desktop_->errors, (QStringList{failed, failed}));
    QCOMPARE(desktop_->questions, (QStringList{QString::fromUtf8(texts::closeWithoutSaving),
                                               QString::fromUtf8(texts::closeWithoutSaving)}));
    QFile f(outside);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("root:x:0:0:root:/root:/bin/bash\n"));
    QCOMPARE(f.permissions(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                                  QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    QVERIFY(QFileInfo(settingsPath()).isSymLink());
}

void TolvaneTest::showTimerAndClosing() {
    writeSettings({});
    QVERIFY(demo_->queueRawLines(fixtureRows));
    start();
    main()->show();
    QVERIFY(main()->isVisible());
    QVERIFY(main()->ShowTimer->isActive());
    // Closing within the second cancels the poll the showing would have started.
    QVERIFY(main()->close());
    QVERIFY(!main()->isVisible());
    QVERIFY(!main()->ShowTimer->isActive());
    QCoreApplication::processEvents();
    QCOMPARE(demo_->requestLog().filter(QStringLiteral("/textserver.php")).size(), 0);
    // Showing again polls a second later, with the loading animation seen only while shown.
    QSignalSpy finished(&main()->monitor(), &StatusMonitor::pollFinished);
    main()->show();
    QVERIFY(finished.wait(5000));
    QCOMPARE(topNodes().size(), 5);
    // Escape closes it from the tree. (The offscreen platform activates every window it shows,
    // the balloon of this poll too; a desktop leaves the main window active.)
    QApplication::setActiveWindow(main());
    QTest::keyClick(main()->MainTree, Qt::Key_Escape);
    QVERIFY(!main()->isVisible());
    QVERIFY(app_); // the program goes on
}

void TolvaneTest::trayClickTogglesAndMenuShows() {
    writeSettings({}, false);
    start();
    main()->show();
    QVERIFY(main()->isVisible());
    frame()->TrayIconClick();
    QVERIFY(!main()->isVisible());
    frame()->TrayIconClick();
    QVERIFY(main()->isVisible());
    QVERIFY(main()->ShowTimer->isActive());
    main()->ShowTimer->stop();
    frame()->piShow->trigger(); // already shown: to the front, no new poll
    QVERIFY(!main()->ShowTimer->isActive());
    frame()->SetTrayState(TrayState(42), QStringLiteral("x"));
    QCOMPARE(codeOf(frame()->trayState()), -1);
    QCOMPARE(frame()->TrayPopup->actions().size(), 5);
    QVERIFY(frame()->TrayPopup->actions().at(3)->isSeparator());
    QCOMPARE(frame()->TrayPopup->defaultAction(), frame()->piShow);
    frame()->piOptions->trigger();
    QVERIFY(forms().OptionsForm->isVisible());
}

void TolvaneTest::secondStartHandsOver() {
    writeSettings({}, false);
    start();
    QVERIFY(frame()->mutexes()->holdsSessionObject());
    QVERIFY(frame()->mutexes()->holdsGlobalObject());
    QVERIFY(!main()->isVisible());
    // The second start is another process in real life; here a thread, while this loop answers.
    std::atomic<bool> answered = false;
    std::thread second([&] { answered = ProgramMutexes::handOver(mutexName_, 3000); });
    QTRY_VERIFY(main()->isVisible());
    second.join();
    QVERIFY(answered);
    app_.reset();
    QVERIFY(!ProgramMutexes::handOver(mutexName_, 300));
}

void TolvaneTest::loadingAnimationOnlyWhileSeen() {
    writeSettings({});
    QVERIFY(demo_->queueRawLines(fixtureRows));
    QVERIFY(demo_->setFault(QStringLiteral("/textserver.php"), QStringLiteral("delay"), {{"ms", 600}}));
    start();
    main()->show();
    main()->ShowTimer->stop();
    bool shownRuns = false, hiddenRuns = true;
    // Fires while the download runs.
    QTimer::singleShot(0, main(), [&] {
        shownRuns = main()->loadingAnimationRunning();
        main()->hide();
        hiddenRuns = main()->loadingAnimationRunning();
        main()->show();
        main()->ShowTimer->stop();
    });
    QVERIFY(refreshAndWait());
    QVERIFY(shownRuns);
    QVERIFY(!hiddenRuns);
    // Done: the animation is gone with the response.
    QVERIFY(!main()->loadingAnimationRunning());
    QVERIFY(main()->LoadingAni->isHidden());
    // A failed poll leaves it playing, covered by the message, so it does not run.
    QVERIFY(demo_->setFault(QStringLiteral("/textserver.php"), QStringLiteral("status"), {{"code", 500}}));
    QVERIFY(refreshAndWait());
    QCOMPARE(codeOf(main()->shownMessage()), int(MsgNoConnection));
    QVERIFY(!main()->LoadingAni->isHidden());
    QVERIFY(!main()->loadingAnimationRunning());
    // The next poll's animation stays under the message until its answer has been read.
    main()->monitor().RefreshStatus();
    const QObjectList& stack = main()->children();
    QVERIFY(stack.indexOf(main()->MessagePanel) > stack.indexOf(main()->LoadingAni));
}

void TolvaneTest::trayUsedWhileStarting() {
    // The error box of a bad time is up while the tray is live; the user ends the program there.
    writeSettings("[Alerts]\r\nSilentFrom=soon\r\n");
    int clicks = 0;
    desktop_->whileErrorShown = [&] {
        desktop_->whileErrorShown = nullptr;
        TApplicationFrm* f = forms().ApplicationFrm;
        f->piOptionsClick();
        f->piHelpClick();
        f->piShowClick();
        f->TrayIconClick();
        QVERIFY(f->close());
        ++clicks;
    };
    app_ = std::make_unique<Application>(ProgramMutexes::claim(mutexName_));
    // Closed before its loop runs: the start-up says so, and the program does not go on.
    QVERIFY(!app_->start());
    QVERIFY(frame()->closed());
    QCOMPARE(clicks, 1);
    // The options dialog's reload finds the same value and does not tell it twice.
    QCOMPARE(desktop_->errors,
             QStringList{QStringLiteral(
                 "'soon' is not a valid time for SilentFrom in settings.ini; 22:00 is used instead.")});
}

void TolvaneTest::versionOffer_data() {
    QTest::addColumn<QString>("served");
    QTest::addColumn<bool>("offered");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("1.1") << "1.1" << true << QStringList{"1.1"};
    QTest::newRow("1.0") << "1.0" << false << QStringList{};
    QTest::newRow("2.0") << "2.0" << true << QStringList{"2.0"};
    QTest::newRow("0.9") << "0.9" << false << QStringList{};
    QTest::newRow("10.0") << "10.0" << true << QStringList{"10.0"};
    QTest::newRow("1.0.5") << "1.0.5" << false << QStringList{};
    QTest::newRow("1.2 beta") << "1.2 beta" << true << QStringList{"1.2", "beta"};
    QTest::newRow("2") << "2" << false << QStringList{};
    QTest::newRow("1.x") << "1.x" << false << QStringList{};
}

void TolvaneTest::versionOffer() {
    QFETCH(QString, served);
    QFETCH(bool, offered);
    QFETCH(QStringList, arguments);
    writeSettings({});
    QVERIFY(demo_->setVersion(served));
    start();
    QVERIFY(!QFile::exists(dir_->filePath(QStringLiteral("ver.dat"))));
    QCOMPARE(demo_->requestLog().filter(QStringLiteral("/help/linux.quenwick.html?ver=1.0")).size(), 1);
    QCOMPARE(main()->monitor().NewVersion(), served);
    QCOMPARE(!main()->VersionPanel->isHidden(), offered);
    if (!offered)
        return;
    main()->show();
    main()->ShowTimer->stop();
    QTest::mouseClick(main()->VersionLabel, Qt::LeftButton);
    TUpdateForm* offer = forms().UpdateForm;
    QVERIFY(offer->isVisible());
    QCOMPARE(offer->windowTitle(), QStringLiteral("Zarnell Update"));
    QCOMPARE(offer->verLabel->text(), served);
    // Markup in the service's answer is shown as it is, never rendered.
    QCOMPARE(offer->verLabel->textFormat(), Qt::PlainText);
    QCOMPARE(offer->font().pointSize(), 8);
    QCOMPARE(main()->VersionLabel->pos(), QPoint(6, 0));
    // The link works from the keyboard as well.
    offer->hide();
    QTest::keyClick(main()->VersionLabel, Qt::Key_Return);
    QVERIFY(offer->isVisible());
    QTest::keyClick(offer->MoreInfoLabel, Qt::Key_Space);
    QCOMPARE(desktop_->urls.size(), 1);
    QCOMPARE(desktop_->urls.first().path(), QStringLiteral("/help/linux.quenwick.html"));
    // The updater gets the version as a shell would split it; the program then ends, saving.
    QTest::mouseClick(offer->DownloadBtn, Qt::LeftButton);
    QCOMPARE(desktop_->programs, QStringList{dir_->filePath(QStringLiteral("update"))});
    QCOMPARE(TUpdateForm::updaterArguments(served), arguments);
    QVERIFY(frame()->closed());
}

// A program folder the user cannot write, as a system package installs it: the settings live in the
// user's configuration folder, the answers pass through the cache, and the update is the package
// manager's. The folder itself is never written.
void TolvaneTest::folderOfTheSystemIsNeverWritten() {
    const QString program = dir_->filePath(QStringLiteral("program"));
    QVERIFY(QDir().mkpath(program));
    // Root may write anywhere: for it the folder becomes another user's.
    if (::geteuid() == 0)
        QVERIFY(::chown(QFile::encodeName(program).constData(), 65534, 65534) == 0);
    else
        QVERIFY(QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const auto restore = qScopeGuard([&] {
        if (::geteuid() != 0)
            QFile::setPermissions(program,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    });
    qputenv("XDG_CACHE_HOME", dir_->filePath(QStringLiteral("cache")).toUtf8());
    setProgramFolder(program);
    QVERIFY(!programFolderIsUsersOwn());
    const QString config = dir_->filePath(QStringLiteral("config/quenwick"));
    const QString cache = dir_->filePath(QStringLiteral("cache/quenwick"));
    QCOMPARE(settingsFile(), config + QStringLiteral("/settings.ini"));
    QCOMPARE(downloadFile(QStringLiteral("rec.dat")), cache + QStringLiteral("/rec.dat"));
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    QCOMPARE(QFile::permissions(config) & others, QFileDevice::Permissions());

    // The first start writes its default file there, owner-only.
    start();
    QVERIFY(QFile::exists(settingsFile()));
    QCOMPARE(QFile::permissions(settingsFile()) & others, QFileDevice::Permissions());
    app_.reset();

    // With the demo account, a poll fills the tree; the answer's file is gone again.
    QFile::remove(settingsFile());
    writeSettings({});
    QVERIFY(QFile::rename(settingsPath(), settingsFile()));
    QVERIFY(demo_->setVersion(QStringLiteral("2.0")));
    QVERIFY(demo_->queueRawLines(fixtureRows));
    start();
    QVERIFY(refreshAndWait());
    QVERIFY(main()->MainTree->model()->rowCount() > 0);
    QVERIFY(QDir(cache).isEmpty());

    // The offer is shown, but nothing is started: the package manager brings the new version.
    QVERIFY(!main()->VersionPanel->isHidden());
    main()->show();
    main()->ShowTimer->stop();
    QTest::mouseClick(main()->VersionLabel, Qt::LeftButton);
    QTest::mouseClick(forms().UpdateForm->DownloadBtn, Qt::LeftButton);
    QCOMPARE(desktop_->messages, QStringList{QString::fromUtf8(updatedBySystem)});
    QVERIFY(desktop_->programs.isEmpty());
    QVERIFY(!frame()->closed());
    app_.reset();
    QVERIFY(QDir(program).isEmpty());
}

QTEST_MAIN(TolvaneTest)
#include "tst_tolvane.moc"
