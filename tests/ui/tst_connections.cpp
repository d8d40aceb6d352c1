// How the windows meet through the application's wiring: Do Not Disturb and the monitor's counts,
// speech after the tree, the balloon and its click, the start-at-log-in box in the dialog, the
// end of the session, and every fixed text of the options dialog, the main window and the
// start-at-log-in messages, written out here as the user reads them.
#include "client/core/AlertPlayer.h"
#include "client/core/Clock.h"
#include "client/core/LiveSettings.h"
#include "client/core/StatusMonitor.h"
#include "client/ui/AboutFormUnit.h"
#include "client/ui/ApplicationForm.h"
#include "client/ui/BaloonFrontFormUnit.h"
#include "client/ui/Forms.h"
#include "client/ui/HelpFormUnit.h"
#include "client/ui/MainFormUnit.h"
#include "client/ui/OptionsFormUnit.h"
#include "client/ui/Pictures.h"
#include "client/ui/RadioGroup.h"
#include "client/ui/TargetTreeModel.h"
#include "client/ui/TrayIcon.h"
#include "client/ui/UpdateFormUnit.h"
#include "common/ValueCodec.h"
#include "tests/support/DemoService.h"
#include "tests/support/FixedClock.h"
#include "tests/support/StatusMonitorProbe.h"
#include "tests/support/TestDesktop.h"
#include "tests/ui/AppFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>

using namespace quenwick;
using quenwick::test::codeOf;

namespace {

// One target down, one with a warning, one up: the summary finds a change at the first poll.
const QStringList rows = {
    "3;Alpha site;Berlin;x;x;DOWN;x;x;timeout", "3;Alpha site;Paris;x;x;DOWN;x;x;timeout",
    "9;alpha2 blog;Berlin;x;x;DOWN;x;x;503",    "9;alpha2 blog;Paris;x;x;UP;x;x;fast",
    "7;beta shop;Berlin;x;x;UP;x;x;fast",
};

QImage imageOf(const QPixmap& p) {
    return p.toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

class ConnectionsTest : public test::AppFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void doNotDisturbResetsTheMonitorsCounts_data();
    void doNotDisturbResetsTheMonitorsCounts();
    void speechOncePerSummaryAfterTheTree();
    void balloonShowsTheTrayPictureAndItsClickTheWindow_data();
    void balloonShowsTheTrayPictureAndItsClickTheWindow();
    void startupBoxInTheDialog();
    void optionsDialogTexts_data();
    void optionsDialogTexts();
    void mainWindowTexts_data();
    void mainWindowTexts();
    void startupMessages();
    void refreshKeepsTheOpenAndTheSelectedTarget();
    void noticeShowsItsTarget();
    void helpKeyMenusAndCutOffRows();
    void everyWindowHasTheIconDialogsKeepTheirSize();
    // Last: the session's end asks the whole application to leave its loops, which no later
    // poll in this process would survive.
    void endingTheSessionAsksNothing_data();
    void endingTheSessionAsksNothing();

private:
    void writeSettings(const QByteArray& alerts);
    QString entryPath() const { return dir_->filePath(QStringLiteral("config/autostart/Quenwick.desktop")); }
    FixedClock clock_;
};

void ConnectionsTest::initTestCase() {
    // No desktop services: notices and the desktop's quiet mode find nothing, wherever this runs.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quenwick-test-bus");
    startService();
}

void ConnectionsTest::init() {
    prepare();
    clock_.now = QTime(12, 0);
    Clock::install(&clock_);
}

void ConnectionsTest::cleanup() {
    finish();
    Clock::install(nullptr);
}

void ConnectionsTest::writeSettings(const QByteArray& alerts) {
    const QByteArray text = "[User]\r\nUsername=demo\r\nAPI=demo-key\r\n[Main]\r\nActive=1\r\nInit=1\r\n"
                            "[Alerts]\r\n" +
                            alerts + "[Service]\r\nStatusBase=" + demo_->baseUrl().toUtf8() +
                            "\r\nSiteBase=" + demo_->baseUrl().toUtf8() + "\r\n";
    QFile f(settingsPath());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

void ConnectionsTest::doNotDisturbResetsTheMonitorsCounts_data() {
    QTest::addColumn<QTime>("now");
    QTest::addColumn<int>("use");           // 1 sounds, 2 speech
    QTest::addColumn<bool>("desktopQuiet"); // the desktop says it is in Do Not Disturb
    QTest::addColumn<QByteArray>("follow"); // the [Desktop] line, if any
    QTest::addColumn<int>("downAfter");
    QTest::addColumn<int>("warningAfter");
    QTest::addColumn<int>("balloonsAtTheSecondPoll");
    QTest::addColumn<int>("spoken");
    QTest::newRow("inside the window") << QTime(23, 30) << 1 << false << QByteArray() << 0 << 0 << 1 << 0;
    QTest::newRow("outside the window") << QTime(12, 0) << 1 << false << QByteArray() << 1 << 1 << 0 << 0;
    QTest::newRow("desktop quiet, followed by default")
        << QTime(12, 0) << 1 << true << QByteArray() << 0 << 0 << 1 << 0;
    QTest::newRow("desktop quiet, followed")
        << QTime(12, 0) << 1 << true << QByteArray("[Desktop]\r\nFollowDesktopQuiet=1\r\n") << 0 << 0 << 1
        << 0;
    QTest::newRow("desktop quiet, not followed")
        << QTime(12, 0) << 1 << true << QByteArray("[Desktop]\r\nFollowDesktopQuiet=0\r\n") << 1 << 1 << 0
        << 0;
    QTest::newRow("desktop quiet inside the window")
        << QTime(23, 30) << 1 << true << QByteArray() << 0 << 0 << 1 << 0;
    QTest::newRow("speech, desktop quiet") << QTime(12, 0) << 2 << true << QByteArray() << 0 << 0 << 1 << 0;
    QTest::newRow("speech, desktop not quiet")
        << QTime(12, 0) << 2 << false << QByteArray() << 1 << 1 << 0 << 1;
    // The program's own window never held speech back.
    QTest::newRow("speech inside the window")
        << QTime(23, 30) << 2 << false << QByteArray() << 1 << 1 << 0 << 1;
}

// A held-back sound clears the counts the next summary compares with, so the alert comes again:
// the monitor's own counts, not a copy of them. The desktop's quiet mode holds sounds and speech
// back the same way.
void ConnectionsTest::doNotDisturbResetsTheMonitorsCounts() {
    QFETCH(QTime, now);
    QFETCH(int, use);
    QFETCH(bool, desktopQuiet);
    QFETCH(QByteArray, follow);
    QFETCH(int, downAfter);
    QFETCH(int, warningAfter);
    QFETCH(int, balloonsAtTheSecondPoll);
    QFETCH(int, spoken);
    clock_.now = now;
    writeSettings("Use=" + QByteArray::number(use) +
                  "\r\nTime=1\r\nSilentEnabled=1\r\nSilentFrom=22:00\r\nSilentTo=08:00\r\n" + follow);
    QVERIFY(demo_->queueRawLines(rows));
    QVERIFY(demo_->queueRawLines(rows));
    start();
    app_->monitor().setDesktopQuietTest([desktopQuiet] { return desktopQuiet; });
    QSignalSpy balloons(&app_->monitor(), &StatusMonitor::announcementRequested);
    QSignalSpy speech(&app_->monitor(), &StatusMonitor::speechRequested);
    QSignalSpy polls(&app_->monitor(), &StatusMonitor::pollFinished);
    main()->monitor().RefreshStatus();
    QTRY_COMPARE(polls.size(), 1);
    StatusMonitorProbe::speakTimer(app_->monitor())->stop(); // no speech engine is asked in a test
    QCOMPARE(balloons.size(), 1);
    QCOMPARE(speech.size(), spoken);
    QCOMPARE(app_->monitor().counts().LastDownCount, downAfter);
    QCOMPARE(app_->monitor().counts().LastWarningCount, warningAfter);

    main()->monitor().RefreshStatus();
    QTRY_COMPARE(polls.size(), 2);
    StatusMonitorProbe::speakTimer(app_->monitor())->stop();
    QCOMPARE(codeOf(frame()->trayState()), int(TrayDownWarning));
    QCOMPARE(balloons.size(), 1 + balloonsAtTheSecondPoll);
}

// The speech timer gives the text once per summary, and only once the tree shows the targets.
void ConnectionsTest::speechOncePerSummaryAfterTheTree() {
    writeSettings("Use=2\r\nTime=0\r\n");
    QVERIFY(demo_->queueRawLines(rows));
    QVERIFY(demo_->queueRawLines(rows));
    start();
    QStringList spoken;
    QList<int> rowsWhenSpoken;
    // The speech engines of a machine without sound hang in their own threads; the queue that
    // would take the text has tests of its own.
    StatusMonitor& monitor = app_->monitor();
    monitor.setAlertOutputs(&app_->alerts(), nullptr);
    connect(StatusMonitorProbe::speakTimer(monitor), &QTimer::timeout, this, [&] {
        spoken << StatusMonitorProbe::speechText(monitor);
        rowsWhenSpoken << main()->MainTree->model()->rowCount();
    });
    main()->monitor().RefreshStatus();
    QTRY_COMPARE(spoken.size(), 1);
    QVERIFY2(!spoken.first().isEmpty(), "nothing to say");
    QCOMPARE(rowsWhenSpoken.first(), 3);
    QTest::qWait(300);
    QCOMPARE(spoken.size(), 1);

    // "Alert always": the second summary speaks again, once.
    main()->monitor().RefreshStatus();
    QTRY_COMPARE(spoken.size(), 2);
    QCOMPARE(spoken.at(1), spoken.at(0));
    QCOMPARE(rowsWhenSpoken.at(1), 3);
    QTest::qWait(300);
    QCOMPARE(spoken.size(), 2);
}

void ConnectionsTest::balloonShowsTheTrayPictureAndItsClickTheWindow_data() {
    QTest::addColumn<QByteArray>("desktop"); // the [Desktop] section, if any
    QTest::addColumn<int>("noticesTried");
    QTest::newRow("balloon") << QByteArray() << 0;
    QTest::newRow("notifications not chosen") << QByteArray("[Desktop]\r\nNotifications=0\r\n") << 0;
    // This test's process has no session bus: with no service to take a notice, none is tried.
    QTest::newRow("notifications chosen, no service: the balloon stands in")
        << QByteArray("[Desktop]\r\nNotifications=1\r\n") << 0;
}

void ConnectionsTest::balloonShowsTheTrayPictureAndItsClickTheWindow() {
    QFETCH(QByteArray, desktop);
    QFETCH(int, noticesTried);
    writeSettings("Use=0\r\nUsePopups=1\r\n" + desktop);
    QVERIFY(demo_->queueRawLines(rows));
    start();
    QVERIFY(!main()->isVisible());
    TBaloonFrontForm* balloon = forms().BaloonFrontForm;
    QSignalSpy notDelivered(frame(), &TApplicationFrm::noticeNotDelivered);
    main()->monitor().RefreshStatus();
    QTRY_VERIFY(balloon->isVisible());
    QCOMPARE(notDelivered.size(), noticesTried);
    QCOMPARE(codeOf(frame()->trayState()), int(TrayDownWarning));
    QCOMPARE(balloon->Message->text(), frame()->trayHint());
    const QPixmap expected =
        QIcon(QString::fromLatin1(pictures::tray[TrayDownWarning])).pixmap(balloon->Image->size());
    QCOMPARE(imageOf(balloon->Image->pixmap()), imageOf(expected));
    // Not the picture of another state.
    const QPixmap down = QIcon(QString::fromLatin1(pictures::tray[TrayDown])).pixmap(balloon->Image->size());
    QVERIFY(imageOf(balloon->Image->pixmap()) != imageOf(down));

    // A right click or a click on the text does nothing; a left click on the surface brings up
    // the main window, and the balloon goes on.
    QTest::mouseClick(balloon, Qt::RightButton, {}, QPoint(5, 90));
    QTest::mouseClick(balloon->Message, Qt::LeftButton);
    QVERIFY(!main()->isVisible());
    QTest::mouseClick(balloon, Qt::LeftButton, {}, QPoint(5, 90));
    QVERIFY(main()->isVisible());
    QVERIFY(balloon->isVisible());

    // Where the balloon is a desktop notification, its click does the same.
    main()->hide();
    emit frame()->trayIcon()->messageClicked();
    QVERIFY(main()->isVisible());
}

// The check box on "Startup" as the user works it: first-run Yes, then OK with the box
// unticked and ticked, then Esc and the program's closing.
void ConnectionsTest::startupBoxInTheDialog() {
    desktop_->answer = true; // the first-run question
    start();
    TOptionsForm* o = forms().OptionsForm;
    const QStringList firstRun{
        QStringLiteral("Do you want to allow this program to run every time you log in?"),
        QStringLiteral("Application installed in startup.")};
    QCOMPARE(desktop_->shown, firstRun);
    QVERIFY(QFileInfo(entryPath()).isFile());
    QVERIFY(o->RunAtStartupCB->isChecked());
    QVERIFY(app_->settings().runAtStartup());

    desktop_->shown.clear();
    o->show();
    QVERIFY(o->RunAtStartupCB->isChecked());
    o->RunAtStartupCB->click();
    QVERIFY(QFileInfo(entryPath()).isFile()); // nothing happens before OK
    o->OKBtn->click();
    QCOMPARE(desktop_->shown, QStringList{QStringLiteral("Application removed from startup.")});
    QVERIFY(!QFileInfo::exists(entryPath()));
    QVERIFY(!o->isVisible());

    desktop_->shown.clear();
    o->show();
    QVERIFY(!o->RunAtStartupCB->isChecked());
    o->RunAtStartupCB->click();
    o->OKBtn->click();
    QCOMPARE(desktop_->shown, QStringList{QStringLiteral("Application installed in startup.")});
    QVERIFY(QFileInfo(entryPath()).isFile());

    // OK with the box as it was: nothing to say.
    desktop_->shown.clear();
    o->show();
    o->OKBtn->click();
    QCOMPARE(desktop_->shown, QStringList{});

    // Esc keeps the unticked box live without acting on it; the program's closing does.
    o->show();
    o->RunAtStartupCB->click();
    QTest::keyClick(o->RunAtStartupCB, Qt::Key_Escape);
    QVERIFY(!o->isVisible());
    QVERIFY(QFileInfo(entryPath()).isFile());
    QCOMPARE(desktop_->shown, QStringList{});
    frame()->piExitProgramClick();
    QVERIFY(frame()->closed());
    QCOMPARE(desktop_->shown, QStringList{QStringLiteral("Application removed from startup.")});
    QVERIFY(!QFileInfo::exists(entryPath()));
}

void ConnectionsTest::endingTheSessionAsksNothing_data() {
    QTest::addColumn<bool>("boxTicked");
    QTest::addColumn<bool>("entryBefore");
    QTest::addColumn<bool>("entryAfter");
    QTest::newRow("ticked, no entry: registered") << true << false << true;
    QTest::newRow("unticked, entry: removed") << false << true << false;
}

// The session ends while the box and the entry disagree: saved and brought in line, no box.
void ConnectionsTest::endingTheSessionAsksNothing() {
    QFETCH(bool, boxTicked);
    QFETCH(bool, entryBefore);
    QFETCH(bool, entryAfter);
    writeSettings("UsePopups=0\r\n");
    start();
    TOptionsForm* o = forms().OptionsForm;
    if (entryBefore) {
        o->RunAtStartupCB->setChecked(true);
        o->OKBtn->click();
    }
    desktop_->shown.clear();
    QCOMPARE(QFileInfo::exists(entryPath()), entryBefore);
    o->RunAtStartupCB->setChecked(boxTicked);
    o->UsernameField->setText(QStringLiteral("someone else"));

    frame()->endSession();
    QVERIFY(frame()->closed());
    QCOMPARE(desktop_->shown, QStringList{});
    QCOMPARE(QFileInfo::exists(entryPath()), entryAfter);
    QFile f(settingsPath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().contains("Username=" + EncodeText("someone else")));
}

void ConnectionsTest::optionsDialogTexts_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("text");
    const auto row = [](const char* control, const QString& text) {
        QTest::newRow(control) << QString::fromLatin1(control) << text;
    };
    row("OptionsForm", "Zarnell Quenwick 1.0 - Options");
    row("OKBtn", "OK");
    row("CancelBtn", "Cancel");
    row("ActiveCB", "Zarnell Quenwick is active");
    row("UsernameFieldLabel", "Zarnell account username");
    row("ApikeyFieldLabel", "Zarnell API key");
    row("GetUsernameLbl", "Click here to request key...");
    row("RefreshIntBox", " Refresh interval ");
    row("min15RB", "15 min");
    row("min30RB", "30 min");
    row("hr1RB", "1 hr");
    row("UseAlertsRG", " Settings |Do not alert|Alert with sounds|Alert with Text-To-Speech engine");
    row("AlertsTimeRG", " Configuration |Alert always|Alert only first time");
    row("CustomizeSoundsBtn", "customize");
    row("sintBox", " Do Not Disturb ");
    row("sintEnabled", "Select interval");
    row("sintFromLabel", "from");
    row("sintToLabel", "to");
    row("UsePopupsCB", "Show popup messages when status changes");
    row("SelSoundsBox", " Select sounds ");
    row("WarningSoundLabel", "Warning sound");
    row("ErrorSoundLabel", "Error sound");
    row("RecoverySoundLabel", "Recovery sound");
    row("WarningSoundBtn", "...");
    row("ErrorSoundBtn", "...");
    row("RecoverySoundBtn", "...");
    row("DefaultsBtn", "Defaults");
    row("StartupBox", " Startup settings ");
    row("RunAtStartupCB", "Run program every time you log in");
    row("DesktopBox", " Desktop settings ");
    row("NotificationsCB", "Use the desktop's notifications");
    row("FollowDesktopQuietLabel", "Also hold sounds back while the desktop is in Do Not Disturb");
    row("MPC", "Main|Alerts|Sounds|Startup|Desktop");
}

namespace {
// What the user reads on a control: a window's caption, a group's title (and a radio group's
// items), a button's or label's caption, the tabs of a page control.
QString textOf(QWidget* w) {
    if (w->isWindow())
        return w->windowTitle();
    if (auto* rg = qobject_cast<TRadioGroup*>(w)) {
        QStringList parts{rg->title()};
        for (QRadioButton* b : rg->findChildren<QRadioButton*>())
            parts << b->text();
        return parts.join(u'|');
    }
    if (auto* g = qobject_cast<QGroupBox*>(w))
        return g->title();
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text().isEmpty() ? b->toolTip() : b->text();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* t = qobject_cast<QTabWidget*>(w)) {
        QStringList tabs;
        for (int i = 0; i < t->count(); ++i)
            tabs << t->tabText(i);
        return tabs.join(u'|');
    }
    return {};
}

QWidget* named(QWidget* window, const QString& name) {
    return window->objectName() == name ? window : window->findChild<QWidget*>(name);
}
} // namespace

void ConnectionsTest::optionsDialogTexts() {
    QFETCH(QString, control);
    QFETCH(QString, text);
    writeSettings({});
    start();
    QWidget* w = named(forms().OptionsForm, control);
    QVERIFY2(w, qPrintable(control));
    QCOMPARE(textOf(w), text);
}

void ConnectionsTest::mainWindowTexts_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("text");
    const auto row = [](const char* control, const QString& text) {
        QTest::newRow(control) << QString::fromLatin1(control) << text;
    };
    row("MainForm", "Zarnell Quenwick 1.0");
    row("OrderByBtn", "Order by");
    row("DisplayBtn", "Display");
    row("RefreshBtn", "Refresh");
    row("HelpBtn", "Help");
    row("OptionsBtn", "Options");
    row("VersionLabel", "New version is available");
    row("moreBtn", "more");
    row("URLLabel", "Click here to create an account.");
    row("MsgOptBtn", "Configure");
    row("HelpPopup", "Help|About");
    row("DisplayPopup", "All|Active|Down|OK|Suspended|Warnings|Down+Warnings");
    row("OrderByPopup", "Label|Status");
    row("message 0", "Software is inactive.");
    row("message 1", "No user name or api key.");
    row("message 2", "Wrong username.");
    row("message 3", "Wrong API key.");
    row("message 4", "No monitoring targets found.");
    row("message 5", "Error occurred.");
    row("message 6", "No connection.");
    row("message 7", "No targets matching your criteria.");
    row("message 8",
        "You must enter a valid Zarnell username and key before monitoring the status of your targets.");
}

void ConnectionsTest::mainWindowTexts() {
    QFETCH(QString, control);
    QFETCH(QString, text);
    writeSettings({});
    start();
    TMainForm* m = main();
    if (control.startsWith(QLatin1String("message "))) {
        StatusMonitorProbe::showMessage(m->monitor(), MessageCode(control.mid(8).toUInt()));
        QCOMPARE(m->MessageLabel->text(), text);
        return;
    }
    const std::pair<const char*, QMenu*> menus[] = {
        {"HelpPopup", m->HelpPopup}, {"DisplayPopup", m->DisplayPopup}, {"OrderByPopup", m->OrderByPopup}};
    for (const auto& [name, menu] : menus)
        if (control == QLatin1String(name)) {
            QStringList items;
            for (const QAction* a : menu->actions())
                items << a->text();
            QCOMPARE(items.join(u'|'), text);
            return;
        }
    QWidget* w = named(m, control);
    QVERIFY2(w, qPrintable(control));
    QCOMPARE(textOf(w), text);
}

// The boxes of the start-at-log-in flow, each text as the user reads it, with its buttons.
void ConnectionsTest::startupMessages() {
    desktop_->answer = true;
    start();
    QCOMPARE(desktop_->questions,
             QStringList{QStringLiteral("Do you want to allow this program to run every time you log in?")});
    QCOMPARE(desktop_->buttons, QList<Desktop::Buttons>{Desktop::Buttons::YesNo});
    QCOMPARE(desktop_->messages, QStringList{QStringLiteral("Application installed in startup.")});

    // On a removable medium the question comes before the registration.
    forms().OptionsForm->RunAtStartupCB->setChecked(false);
    forms().OptionsForm->OKBtn->click();
    QCOMPARE(desktop_->messages.last(), QStringLiteral("Application removed from startup."));
    desktop_->shown.clear();
    desktop_->answers = {false};
    StartupRegistration r(nullptr, StartupRegistration::initIn(settingsPath()), [](bool) {});
    r.setRemovableQuestion([] { return true; });
    r.InstallStartup();
    QCOMPARE(desktop_->shown,
             QStringList{QStringLiteral("If this program is installed on removable drive it "
                                        "cannot be installed to run at startup. Are you sure?")});
    QCOMPARE(desktop_->buttons.last(), Desktop::Buttons::OkCancel);
}

// A refresh keeps which target is open and which row is selected, found again by target ID
// though the rows moved.
// A notice's default action brings up the main window with the target it named selected; one the
// tree does not show now is selected once it does.
void ConnectionsTest::noticeShowsItsTarget() {
    writeSettings("Use=0\r\nUsePopups=0\r\n");
    for (int i = 0; i < 3; ++i)
        QVERIFY(demo_->queueRawLines(rows));
    start();
    QVERIFY(refreshAndWait());
    QVERIFY(!main()->isVisible());
    main()->ShowTimer->stop();
    const auto selectedLabel = [this] { return main()->MainTree->currentIndex().data().toString(); };

    emit frame()->targetRequested(7, true);
    QVERIFY(main()->isVisible());
    main()->ShowTimer->stop(); // the test polls itself
    QCOMPARE(selectedLabel(), QStringLiteral("beta shop"));

    // Down only: the target that is up is not in the tree when the notice names it.
    app_->settings().edit([](Settings& s) { s.show = 2; });
    QSignalSpy polls(&app_->monitor(), &StatusMonitor::pollFinished);
    main()->monitor().RequestStatus();
    QTRY_COMPARE(polls.size(), 1);
    emit frame()->targetRequested(7, true);
    QVERIFY(selectedLabel() != QStringLiteral("beta shop"));
    app_->settings().edit([](Settings& s) { s.show = 0; });
    main()->monitor().RequestStatus();
    QTRY_COMPARE(polls.size(), 2);
    QCOMPARE(selectedLabel(), QStringLiteral("beta shop"));
}

void ConnectionsTest::refreshKeepsTheOpenAndTheSelectedTarget() {
    writeSettings("Use=0\r\nUsePopups=0\r\n");
    QVERIFY(demo_->queueRawLines(rows));
    QStringList moved = rows;
    moved.prepend(QStringLiteral("4;Aardvark;Oslo;x;x;UP;x;x;fast"));
    QVERIFY(demo_->queueRawLines(moved));
    start();
    QSignalSpy polls(&app_->monitor(), &StatusMonitor::pollFinished);
    main()->monitor().RefreshStatus();
    QTRY_COMPARE(polls.size(), 1);
    QTreeView* tree = main()->MainTree;
    const QAbstractItemModel* m = tree->model();
    QCOMPARE(codeOf(main()->shownMessage()), -1);
    QCOMPARE(m->rowCount(), 3);
    const QModelIndex blog = m->index(1, 0);
    QCOMPARE(blog.data().toString(), QStringLiteral("alpha2 blog"));
    tree->selectionModel()->setCurrentIndex(blog, QItemSelectionModel::ClearAndSelect);
    QVERIFY(tree->isExpanded(blog));
    tree->selectionModel()->setCurrentIndex(m->index(1, 0, blog), QItemSelectionModel::ClearAndSelect);

    main()->monitor().RefreshStatus();
    QTRY_COMPARE(polls.size(), 2);
    const QModelIndex again = m->index(2, 0);
    QCOMPARE(again.data().toString(), QStringLiteral("alpha2 blog"));
    QVERIFY(tree->isExpanded(again));
    for (int r = 0; r < m->rowCount(); ++r)
        QCOMPARE(tree->isExpanded(m->index(r, 0)), r == 2);
    const QModelIndexList picked = tree->selectionModel()->selectedIndexes();
    QCOMPARE(picked.size(), 1);
    QCOMPARE(picked.first(), m->index(1, 0, again));
}

void ConnectionsTest::helpKeyMenusAndCutOffRows() {
    writeSettings("Use=0\r\nUsePopups=0\r\n");
    QVERIFY(demo_->queueRawLines({"1;A target whose label is far too long for the window to show;Rome;x;x;UP",
                                  "2;Short;Rome;x;x;UP"}));
    start();
    QSignalSpy polls(&app_->monitor(), &StatusMonitor::pollFinished);
    main()->monitor().RefreshStatus();
    QTRY_COMPARE(polls.size(), 1);
    main()->show();
    main()->ShowTimer->stop();
    QApplication::setActiveWindow(main());

    // F1 opens the help.
    QVERIFY(!forms().HelpForm->isVisible());
    QTest::keyClick(main()->MainTree, Qt::Key_F1);
    QTRY_VERIFY(forms().HelpForm->isVisible());

    // The menus open from their buttons, which show the arrow and name the current choice.
    QCOMPARE(main()->DisplayBtn->menu(), main()->DisplayPopup);
    QCOMPARE(main()->OrderByBtn->menu(), main()->OrderByPopup);
    QCOMPARE(main()->DisplayBtn->popupMode(), QToolButton::InstantPopup);
    QCOMPARE(main()->DisplayBtn->toolTip(), QStringLiteral("Display: All"));
    QCOMPARE(main()->OrderByBtn->toolTip(), QStringLiteral("Order by: Label"));
    main()->OrderByPopup->actions().at(1)->trigger();
    QCOMPARE(main()->OrderByBtn->toolTip(), QStringLiteral("Order by: Status"));
    QTRY_COMPARE(polls.size(), 2);

    // A row cut off at the window's edge tells its whole text before since when it has its state;
    // a row that fits tells only the latter.
    QTreeView* tree = main()->MainTree;
    const QAbstractItemModel* m = tree->model();
    for (int r = 0; r < m->rowCount(); ++r) {
        const QModelIndex i = m->index(r, 0);
        const QPoint at = tree->visualRect(i).center();
        QHelpEvent help(QEvent::ToolTip, at, tree->viewport()->mapToGlobal(at));
        QApplication::sendEvent(tree->viewport(), &help);
        const bool cut = i.data().toString().startsWith(u'A');
        const QString since = i.data(Qt::ToolTipRole).toString();
        QVERIFY2(since.startsWith(QStringLiteral("Up, seen since ")), qPrintable(since));
        QVERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), cut ? i.data().toString() + u'\n' + since : since);
    }
}

void ConnectionsTest::everyWindowHasTheIconDialogsKeepTheirSize() {
    writeSettings({});
    start();
    const QImage icon = pictures::appPicture().pixmap(32).toImage();
    const Forms& f = forms();
    const QList<QWidget*> windows{f.MainForm, f.OptionsForm, f.HelpForm, f.AboutForm, f.UpdateForm};
    for (QWidget* w : windows) {
        QVERIFY2(w->windowIcon().pixmap(32).toImage() == icon, qPrintable(w->objectName()));
        if (w == f.MainForm || w == f.HelpForm)
            continue; // these two the user may size
        w->show();
        QVERIFY2(w->minimumSize() == w->maximumSize(), qPrintable(w->objectName()));
        const Qt::WindowFlags flags = w->windowFlags();
        QVERIFY2(!(flags & (Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint)),
                 qPrintable(w->objectName()));
        w->hide();
    }
}

QTEST_MAIN(ConnectionsTest)
#include "tst_connections.moc"
