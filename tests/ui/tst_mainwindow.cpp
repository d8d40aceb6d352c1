// The main window's handling of the tree, the keyboard, the link and the panel, the announcements a change of
// state asks for, and settings the options dialog corrects: real windows, offscreen, against the
// demo service on loopback.
#include "client/core/LiveSettings.h"
#include "client/core/StatusMessages.h"
#include "client/core/StatusMonitor.h"
#include "client/ui/Forms.h"
#include "client/ui/MainFormUnit.h"
#include "client/ui/OptionsFormUnit.h"
#include "client/ui/TargetTreeModel.h"
#include "common/IniFile.h"
#include "common/ProgramFolder.h"
#include "common/ValueCodec.h"
#include "tests/support/DemoService.h"
#include "tests/support/StatusMonitorProbe.h"
#include "tests/support/TestDesktop.h"
#include "tests/ui/AppFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

using namespace quenwick;
using quenwick::test::codeOf;
using quenwick::test::DemoService;

namespace {

// Three targets of two locations each, ordered by label as listed.
const QStringList treeRows = {
    "11;Alpha;Berlin;x;x;UP;x;x;fast", "11;Alpha;Paris;x;x;UP;x;x;fast", "22;Beta;Berlin;x;x;UP;x;x;fast",
    "22;Beta;Paris;x;x;UP;x;x;fast",   "33;Gamma;Rome;x;x;UP;x;x;fast",  "33;Gamma;Oslo;x;x;UP;x;x;fast",
};

// The short rows end at the state, their sixth field. Both lists hold the same two targets, so the
// one thing that changes between two answers is Alpha going down or coming back.
const QStringList allUp = {"11;Alpha;Berlin;x;x;UP", "22;Beta;Rome;x;x;UP"};
const QStringList oneDown = {"11;Alpha;Berlin;x;x;DOWN", "22;Beta;Rome;x;x;UP"};

} // namespace

// Tests that need the application write the settings file first and then call start(), so the
// values under test are in place when it loads them. After that they drive the real widgets and
// read the results from desktop_, from the demo service's log or from signal spies.
class MainWindowTest : public test::AppFixture {
    Q_OBJECT
private slots:
    // Qt Test runs this once, before the _data functions, while init() and cleanup() surround each
    // data row. The rows can therefore use demo_, but nothing that init() prepares.
    void initTestCase();
    void init();
    void cleanup();

    void announcements_data();
    void announcements();
    void settingsTheDialogCorrects_data();
    void settingsTheDialogCorrects();
    void clickBelowAnOpenTarget();
    void nothingPickedAfterFilling();
    void doubleClickOpensTheSelectedTarget_data();
    void doubleClickOpensTheSelectedTarget();
    void refreshKeyWorksAnywhere_data();
    void refreshKeyWorksAnywhere();
    void keyboardOpensTheTreeMenuAtTheRow_data();
    void keyboardOpensTheTreeMenuAtTheRow();
    void accountLinkNeedsAWholeLeftClick_data();
    void accountLinkNeedsAWholeLeftClick();
    void messagePanelFollowsTheWidth();
    void selectedPictureIsTheSame();

private:
    // Both arguments are pasted in as finished lines. Each key must end in \r\n, or the section
    // header that follows would run into its value.
    void writeSettings(const QByteArray& mainKeys, const QByteArray& alerts);
    void fillTree();
    // The address expected on desktop_->urls after a target is opened. Data functions call it too,
    // so it depends on nothing but the running demo service.
    QUrl detailsUrl(int id) const {
        return QUrl(demo_->baseUrl() + QStringLiteral("/targets/details.php?id=%1").arg(id));
    }
    QTreeView* tree() const { return forms().MainForm->MainTree; }
    // Looked up anew at each use, so no index is kept across a refresh. With treeRows, row 0 is
    // Alpha (11), row 1 Beta (22) and row 2 Gamma (33).
    QModelIndex target(int row) const { return tree()->model()->index(row, 0); }
    // visualRect() answers in viewport coordinates, so the click goes to the viewport. Sent to the
    // tree itself, it would be off by the frame and any header.
    void click(const QModelIndex& index) {
        QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, tree()->visualRect(index).center());
    }
};

void MainWindowTest::initTestCase() {
    startService();
}

void MainWindowTest::init() {
    prepare();
}

void MainWindowTest::cleanup() {
    finish();
}

void MainWindowTest::writeSettings(const QByteArray& mainKeys, const QByteArray& alerts) {
    const QByteArray base = demo_->baseUrl().toUtf8();
    // The user name and key are stored encoded, as the program reads them. Both base addresses
    // lead to the demo service, so polls and opened links can be checked against baseUrl().
    const QByteArray text = "[User]\r\nUsername=" + EncodeText(DemoService::defaultUser) +
                            "\r\nAPI=" + EncodeText(DemoService::defaultKey) + "\r\n[Main]\r\nInit=1\r\n" +
                            mainKeys + "[Alerts]\r\n" + alerts + "[Service]\r\nStatusBase=" + base +
                            "\r\nSiteBase=" + base + "\r\n";
    // The file is closed when f goes out of scope, so the text is on disk before the caller goes
    // on to start().
    QFile f(settingsPath());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// Brings up a visible, active window with three closed targets. A failed QVERIFY in here returns
// from this helper alone, so callers ask currentTestFailed() before they go on.
void MainWindowTest::fillTree() {
    writeSettings("Active=1\r\n", "Use=0\r\n");
    // Queued ahead of start(), so the answer is waiting whenever the first poll comes.
    QVERIFY(demo_->queueRawLines(treeRows));
    start();
    main()->show();
    main()->ShowTimer->stop(); // the test polls itself
    // A widget has keyboard focus only in an active window, and the keyboard tests rely on
    // hasFocus().
    main()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(main()));
    QVERIFY(refreshAndWait());
    // Six lines arrive but three rows result: lines with the same ID become the locations under
    // one target.
    QCOMPARE(tree()->model()->rowCount(), 3);
}

// ---- announcements --------------------------------------------------------------------------

void MainWindowTest::announcements_data() {
    QTest::addColumn<int>("usePopups");
    QTest::addColumn<int>("use");
    QTest::addColumn<int>("time");
    QTest::addColumn<QList<int>>("balloons"); // tray state of each balloon
    QTest::addColumn<QList<int>>("sounds");
    QTest::addColumn<QStringList>("speech");
    const QString down = QStringLiteral("You have 1 target down");
    const QString allOk = QStringLiteral("All your targets are currently OK.");
    // Balloons follow changes of state and not Time: one at the second poll, one at the fourth.
    // The first poll, all up, and the third, still down, add none, even in the "always" rows.
    const QList<int> both{int(TrayDown), int(TrayOK)};
    // Polls: all up, one down, still down, all up again.
    QTest::newRow("popups, sounds, first time") << 1 << 1 << 1 << both << QList<int>{0, 2} << QStringList{};
    QTest::newRow("popups, sounds, always") << 1 << 1 << 0 << both << QList<int>{0, 0} << QStringList{};
    QTest::newRow("no popups, sounds, first time")
        << 0 << 1 << 1 << QList<int>{} << QList<int>{0, 2} << QStringList{};
    QTest::newRow("popups, speech, first time")
        << 1 << 2 << 1 << both << QList<int>{} << QStringList{down, allOk};
    QTest::newRow("popups, speech, always") << 1 << 2 << 0 << both << QList<int>{} << QStringList{down, down};
    QTest::newRow("no popups, speech, always")
        << 0 << 2 << 0 << QList<int>{} << QList<int>{} << QStringList{down, down};
    QTest::newRow("popups, no alerts, first time") << 1 << 0 << 1 << both << QList<int>{} << QStringList{};
    QTest::newRow("no popups, no alerts, always")
        << 0 << 0 << 0 << QList<int>{} << QList<int>{} << QStringList{};
    // The dialog shows 7 as its last choice, and the program speaks as the dialog shows.
    QTest::newRow("Use=7 speaks") << 1 << 7 << 0 << both << QList<int>{} << QStringList{down, down};
}

// Plays the same four answers against each combination of settings and compares what the monitor
// asked for, in order. The signals are what is tested, so no sound, voice or balloon has to be
// observed.
void MainWindowTest::announcements() {
    QFETCH(int, usePopups);
    QFETCH(int, use);
    QFETCH(int, time);
    QFETCH(QList<int>, balloons);
    QFETCH(QList<int>, sounds);
    QFETCH(QStringList, speech);
    writeSettings(
        "Active=1\r\n",
        QStringLiteral("UsePopups=%1\r\nUse=%2\r\nTime=%3\r\n").arg(usePopups).arg(use).arg(time).toUtf8());
    start();
    StatusMonitor& monitor = main()->monitor();
    QSignalSpy balloon(&monitor, &StatusMonitor::announcementRequested);
    QSignalSpy alert(&monitor, &StatusMonitor::alertRequested);
    QSignalSpy spoken(&monitor, &StatusMonitor::speechRequested);
    for (const QStringList& answer : {allUp, oneDown, oneDown, allUp}) {
        // One answer is queued for one poll, so the states arrive in exactly this order.
        QVERIFY(demo_->queueRawLines(answer));
        QVERIFY(refreshAndWait());
        // -1 means that no message panel is shown. A poll that failed or found no targets would
        // show one, and the lists below would then be short for the wrong reason.
        QCOMPARE(codeOf(main()->shownMessage()), -1);
        StatusMonitorProbe::speakTimer(monitor)->stop(); // no speech engine is asked in a test
    }
    // A poll started by anything else would take a queued answer and shift the sequence, so the
    // number of requests has to match the four answers.
    QCOMPARE(demo_->requestLog().filter(QStringLiteral("/textserver.php")).size(), 4);
    QList<int> gotBalloons;
    for (const QList<QVariant>& b : balloon) {
        QCOMPARE(b.at(0).value<Announcement>(), Announcement::Balloon);
        const auto notice = b.at(1).value<DesktopNotice>();
        gotBalloons << notice.picture;
        // The title is checked against the picture of the same notice, so the two cannot disagree
        // about the state.
        QCOMPARE(notice.title, notice.picture == TrayDown ? QStringLiteral("1 target down")
                                                          : QStringLiteral("All targets OK"));
    }
    QCOMPARE(gotBalloons, balloons);
    QList<int> gotSounds;
    for (const QList<QVariant>& a : alert)
        gotSounds << a.at(0).toInt();
    QCOMPARE(gotSounds, sounds);
    QStringList gotSpeech;
    for (const QList<QVariant>& s : spoken)
        gotSpeech << s.at(0).toString();
    QCOMPARE(gotSpeech, speech);
}

// ---- settings the dialog corrects -----------------------------------------------------------

void MainWindowTest::settingsTheDialogCorrects_data() {
    QTest::addColumn<QByteArray>("mainKeys");
    QTest::addColumn<QByteArray>("alerts");
    QTest::addColumn<QString>("create"); // a file made in the program folder first
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("saved"); // %DIR%: the program folder
    QTest::newRow("Active=2") << QByteArray("Active=2\r\n") << QByteArray() << QString() << QByteArray("Main")
                              << QByteArray("Active") << "1";
    // The choices are numbered 0 to 2, so 7 is brought down to the last one.
    QTest::newRow("Use=7") << QByteArray("Active=1\r\n") << QByteArray("Use=7\r\n") << QString()
                           << QByteArray("Alerts") << QByteArray("Use") << "2";
    QTest::newRow("missing sound file")
        << QByteArray("Active=1\r\n") << QByteArray("WarningSound=/no/such/warning.mp3\r\n") << QString()
        << QByteArray("Alerts") << QByteArray("WarningSound") << "res/sounds/Default/warning.mp3";
    QTest::newRow("empty sound path")
        << QByteArray("Active=1\r\n") << QByteArray("ErrorSound=\r\n") << QString() << QByteArray("Alerts")
        << QByteArray("ErrorSound") << "res/sounds/Default/error.mp3";
    // The folder exists, so a mere test for existence would accept it; the path has to name a
    // file.
    QTest::newRow("a folder is no sound file")
        << QByteArray("Active=1\r\n") << QByteArray("RecoverySound=%DIR%\r\n") << QString()
        << QByteArray("Alerts") << QByteArray("RecoverySound") << "res/sounds/Default/recovery.mp3";
    // The file lies in the program folder, yet its path must stay absolute as written and not be
    // shortened to "mine.mp3".
    QTest::newRow("existing absolute path")
        << QByteArray("Active=1\r\n") << QByteArray("ErrorSound=%DIR%/mine.mp3\r\n") << "mine.mp3"
        << QByteArray("Alerts") << QByteArray("ErrorSound") << "%DIR%/mine.mp3";
    QTest::newRow("existing relative path")
        << QByteArray("Active=1\r\n") << QByteArray("RecoverySound=mine.wav\r\n") << "mine.wav"
        << QByteArray("Alerts") << QByteArray("RecoverySound") << "mine.wav";
}

// Nothing in the dialog is touched between loading and saving, so any difference in the file is
// the dialog's own correction.
void MainWindowTest::settingsTheDialogCorrects() {
    QFETCH(QByteArray, mainKeys);
    QFETCH(QByteArray, alerts);
    QFETCH(QString, create);
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(QString, saved);
    const QByteArray folder = dir_->path().toUtf8();
    writeSettings(mainKeys, alerts.replace("%DIR%", folder));
    // An empty file is enough, since its existence is what counts. It is made before start(), so
    // it is there whether the path is looked at on loading or on saving.
    if (!create.isEmpty()) {
        QFile f(dir_->filePath(create));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    start();
    if (key == "Active")
        QVERIFY(forms().OptionsForm->ActiveCB->isChecked());
    forms().OptionsForm->SaveSettings();
    // A new IniFile reads what reached the disk. The fallback "?" matches no expected value, so a
    // key that was not written fails too.
    QCOMPARE(QString::fromUtf8(IniFile(settingsPath()).readString(section.constData(), key.constData(), "?")),
             saved.replace(QStringLiteral("%DIR%"), dir_->path()));
}

// ---- the tree -------------------------------------------------------------------------------

void MainWindowTest::clickBelowAnOpenTarget() {
    fillTree();
    if (QTest::currentTestFailed())
        return;
    // Each click lands below or above the target the previous one opened.
    for (int row : {0, 1, 2, 0, 2}) {
        click(target(row));
        QCOMPARE(tree()->selectionModel()->selectedIndexes(), QModelIndexList{target(row)});
        for (int r = 0; r < 3; ++r)
            QCOMPARE(tree()->isExpanded(target(r)), r == row);
    }
}

// After a refresh no target counts as picked, so neither the menu item nor the keys have one to
// act on.
void MainWindowTest::nothingPickedAfterFilling() {
    fillTree();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(tree()->selectionModel()->selectedIndexes().isEmpty());
    QVERIFY(!main()->miMore->isEnabled());
    // Qt's item views make the first row current, without selecting it, when they gain focus and
    // have no current row. The keys are therefore tried with focus: a current row alone must not
    // be opened.
    tree()->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(tree()->hasFocus());
    // The main key and the one on the keypad have different codes, so both are tried.
    QTest::keyClick(tree(), Qt::Key_Return);
    QTest::keyClick(tree(), Qt::Key_Enter);
    QVERIFY(desktop_->urls.isEmpty());
    QVERIFY(tree()->selectionModel()->selectedIndexes().isEmpty());
    for (int r = 0; r < 3; ++r)
        QVERIFY(!tree()->isExpanded(target(r)));
}

// Below the rows the selected target is opened, if there is one. On a row, the first click selects
// it, so with Alpha selected a double click on Gamma opens 33 and not 11. A location line opens
// nothing, although its target is selected.
void MainWindowTest::doubleClickOpensTheSelectedTarget_data() {
    QTest::addColumn<int>("selected");  // row clicked first, -1: none
    QTest::addColumn<QString>("where"); // "below", "row N", or "line": the selected target's first line
    QTest::addColumn<QList<QUrl>>("opened");
    QTest::newRow("below the rows, a target selected") << 1 << "below" << QList<QUrl>{detailsUrl(22)};
    QTest::newRow("below the rows, nothing selected") << -1 << "below" << QList<QUrl>{};
    QTest::newRow("on the selected target") << 0 << "row 0" << QList<QUrl>{detailsUrl(11)};
    QTest::newRow("on another target") << 0 << "row 2" << QList<QUrl>{detailsUrl(33)};
    QTest::newRow("on a location line") << 0 << "line" << QList<QUrl>{};
}

void MainWindowTest::doubleClickOpensTheSelectedTarget() {
    QFETCH(int, selected);
    QFETCH(QString, where);
    QFETCH(QList<QUrl>, opened);
    fillTree();
    if (QTest::currentTestFailed())
        return;
    // This click also opens the target, which gives its first location line a place on the screen.
    // Positions are worked out afterwards because the rows below have moved.
    if (selected >= 0)
        click(target(selected));
    QPoint at;
    if (where == u"below") {
        at = QPoint(tree()->viewport()->width() / 2, tree()->viewport()->height() - 3);
        // Proves that the point is really empty; in a lower window it could fall on a row.
        QVERIFY(!tree()->indexAt(at).isValid());
    } else if (where == u"line") {
        at = tree()->visualRect(tree()->model()->index(0, 0, target(selected))).center();
    } else {
        // "row 2" without its first four characters is "2", the row number.
        at = tree()->visualRect(target(where.mid(4).toInt())).center();
    }
    // What a double click sends a widget: the second press comes as the double click.
    QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(tree()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(tree()->viewport(), Qt::LeftButton, {}, at);
    // Comparing the whole list also catches a page opened twice, once by the click and once by the
    // double click.
    QCOMPARE(desktop_->urls, opened);
}

// ---- the keyboard ---------------------------------------------------------------------------

void MainWindowTest::refreshKeyWorksAnywhere_data() {
    QTest::addColumn<QString>("focus"); // the control's object name
    QTest::newRow("tree") << "MainTree";
    QTest::newRow("Order by") << "OrderByBtn";
    QTest::newRow("Display") << "DisplayBtn";
    QTest::newRow("message panel's button") << "MsgOptBtn";
}

void MainWindowTest::refreshKeyWorksAnywhere() {
    QFETCH(QString, focus);
    fillTree();
    if (QTest::currentTestFailed())
        return;
    // The button is on the message panel, and a hidden widget cannot take the focus.
    if (focus == u"MsgOptBtn")
        StatusMonitorProbe::showMessage(main()->monitor(), MsgNoAccount);
    auto* control = main()->findChild<QWidget*>(focus);
    QVERIFY(control);
    control->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(control->hasFocus());
    QVERIFY(demo_->queueRawLines(treeRows));
    const auto polls = [this] {
        return demo_->requestLog().filter(QStringLiteral("/textserver.php")).size();
    };
    // The log already holds the poll made by fillTree(), so the difference is what counts.
    const qsizetype before = polls();
    QSignalSpy finished(&main()->monitor(), &StatusMonitor::pollFinished);
    QTest::keyClick(control, Qt::Key_F5);
    // The poll may finish while the key is still being handled. wait() notices only later signals,
    // so the spy is looked at first.
    QVERIFY(!finished.isEmpty() || finished.wait(30000));
    // Exactly one: the key must not be handled both by the focused control and by the window.
    QCOMPARE(polls() - before, 1);
}

void MainWindowTest::keyboardOpensTheTreeMenuAtTheRow_data() {
    QTest::addColumn<int>("key"); // 0: the desktop's own menu event, as its menu key sends it
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("opens");
    QTest::newRow("Shift+F10") << int(Qt::Key_F10) << Qt::KeyboardModifiers(Qt::ShiftModifier) << 0 << true;
    QTest::newRow("menu key") << int(Qt::Key_Menu) << Qt::KeyboardModifiers() << 2 << true;
    QTest::newRow("menu event") << 0 << Qt::KeyboardModifiers() << 1 << true;
    QTest::newRow("F10 alone") << int(Qt::Key_F10) << Qt::KeyboardModifiers() << 1 << false;
    QTest::newRow("Ctrl+Shift+F10") << int(Qt::Key_F10)
                                    << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier) << 1
                                    << false;
}

// Opens the menu by key or by event and then measures where it appeared, which must depend on the
// row and not on the mouse.
void MainWindowTest::keyboardOpensTheTreeMenuAtTheRow() {
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, row);
    QFETCH(bool, opens);
    fillTree();
    if (QTest::currentTestFailed())
        return;
    // The click picks the row and also gives the tree the focus that the keys need.
    click(target(row));
    QVERIFY(tree()->hasFocus());
    // The mouse rests away from the row the menu belongs to.
    const QPoint mouse(tree()->viewport()->width() / 2, tree()->viewport()->height() - 3);
    QTest::mouseMove(tree()->viewport(), mouse);
    if (key) {
        QTest::keyClick(tree(), Qt::Key(key), modifiers);
    } else {
        // The event carries the mouse's position on purpose: a handler that used it would open the
        // menu near the bottom of the tree.
        QContextMenuEvent event(QContextMenuEvent::Keyboard, mouse, tree()->viewport()->mapToGlobal(mouse));
        QApplication::sendEvent(tree(), &event);
    }
    QWidget* popup = QApplication::activePopupWidget();
    if (!opens) {
        QVERIFY(!popup);
        return;
    }
    // The right click's menu, for the row picked, opened just under it.
    QCOMPARE(popup, main()->ControlsPopup);
    QVERIFY(main()->miMore->isEnabled());
    const QRect r = tree()->visualRect(target(row));
    // A popup's geometry is in screen coordinates, so the row's rectangle is moved there before
    // the two are compared.
    const QRect at(tree()->viewport()->mapToGlobal(r.topLeft()), r.size());
    const QRect menu = popup->geometry();
    // Closed before the position checks, because a failing check returns at once and would leave
    // the menu open.
    popup->close();
    // QRect::bottom() is the last pixel inside the row. A row with its top at 100 and a height of
    // 20 ends at 119, so the menu belongs at 120, and 118 to 122 pass.
    QVERIFY2(qAbs(menu.top() - (at.bottom() + 1)) <= 2,
             qPrintable(QStringLiteral("menu at %1, row's bottom at %2").arg(menu.top()).arg(at.bottom())));
    // Sideways it is enough that menu and row overlap, so the menu may shift to stay on the
    // screen.
    QVERIFY(menu.left() <= at.right() && menu.right() >= at.left());
}

// ---- the account link -----------------------------------------------------------------------

void MainWindowTest::accountLinkNeedsAWholeLeftClick_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("opened");
    QTest::newRow("left click") << "left click" << 1;
    QTest::newRow("right click") << "right click" << 0;
    QTest::newRow("middle click") << "middle click" << 0;
    QTest::newRow("pressed on it, released outside") << "out" << 0;
    QTest::newRow("pressed elsewhere, released on it") << "in" << 0;
}

// The link opens on a left press and release that both happen on it. The last two cases split the
// pair, so neither half alone may open the page.
void MainWindowTest::accountLinkNeedsAWholeLeftClick() {
    QFETCH(QString, how);
    QFETCH(int, opened);
    writeSettings("Active=1\r\n", "Use=0\r\n");
    start();
    main()->show();
    main()->ShowTimer->stop();
    StatusMonitorProbe::showMessage(main()->monitor(), MsgNoAccount);
    QLabel* link = main()->URLLabel;
    QVERIFY(link->isVisible());
    const QPoint inside = link->rect().center();
    // 40 pixels above the link's upper edge.
    const QPoint outside(link->width() / 2, -40);
    if (how == u"left click")
        QTest::mouseClick(link, Qt::LeftButton, {}, inside);
    else if (how == u"right click")
        QTest::mouseClick(link, Qt::RightButton, {}, inside);
    else if (how == u"middle click")
        QTest::mouseClick(link, Qt::MiddleButton, {}, inside);
    else if (how == u"out") {
        QTest::mousePress(link, Qt::LeftButton, {}, inside);
        // A widget that took the press also gets the release, wherever the mouse is by then. The
        // label is therefore sent a release with a position outside itself and has to look at that
        // position.
        QTest::mouseRelease(link, Qt::LeftButton, {}, outside);
    } else {
        // The label sees a release without a press of its own, which must not count as a click.
        QTest::mousePress(main()->MessagePanel, Qt::LeftButton, {}, QPoint(2, 2));
        QTest::mouseRelease(link, Qt::LeftButton, {}, inside);
    }
    QList<QUrl> expected;
    if (opened)
        expected << QUrl(demo_->baseUrl() + QStringLiteral("/register.php?qz"));
    QCOMPARE(desktop_->urls, expected);
}

// ---- the message panel ----------------------------------------------------------------------

void MainWindowTest::messagePanelFollowsTheWidth() {
    writeSettings("Active=1\r\n", "Use=0\r\n");
    start();
    main()->show();
    main()->ShowTimer->stop();
    StatusMonitorProbe::showMessage(main()->monitor(), MsgNoAccount);
    // The widths go down as well as up and end at 250, so an error that adds up from one resize to
    // the next would show.
    for (int width : {400, 333, 780, 250}) {
        main()->resize(width, main()->height());
        // The window system may carry out a resize later, so the width is waited for before
        // anything is measured.
        QTRY_COMPARE(main()->width(), width);
        const int grown = width - 250;
        const QRect panel = main()->MessagePanel->geometry();
        // The panel keeps its margins of the window as drawn: 1 on the left, 8 on the right.
        QCOMPARE(panel.left(), 1);
        // 241 is 250 less the margins of 1 and 8.
        QCOMPARE(panel.width(), 241 + grown);
        const QRect label = main()->MessageLabel->geometry();
        QCOMPARE(label.left(), 16);
        QCOMPARE(label.width(), 197 + grown);
        // The button keeps its place relative to the panel's middle.
        const QRect button = main()->MsgOptBtn->geometry();
        QCOMPARE(button.width(), 75);
        // Half of an odd growth is no whole pixel. At 333 the growth is 83 and the exact place
        // 115.5, so 115 and 116 both pass.
        QVERIFY2(qAbs(button.left() - (74 + grown / 2.0)) <= 1.0, qPrintable(QString::number(button.left())));
        QCOMPARE(button.bottom() + 1, 150 - 18);
        const QRect link = main()->URLLabel->geometry();
        // For a centred link, left and right add up to the panel's width less one. One pixel is
        // allowed for space that does not halve evenly.
        QVERIFY(qAbs((link.left() + link.right()) - (panel.width() - 1)) <= 1);
    }
}

// ---- pictures -------------------------------------------------------------------------------

void MainWindowTest::selectedPictureIsTheSame() {
    // Walks the picture numbers from first to last, so they must stay consecutive, with these two
    // at the ends.
    for (int n = TargetTreeModel::PicClock; n <= TargetTreeModel::PicSuspendedLine; ++n) {
        const QIcon icon = TargetTreeModel::picture(n);
        // Two empty images would compare as equal, so missing pictures are ruled out first.
        QVERIFY(!icon.isNull());
        for (int size : {16, 32}) {
            const QImage normal = icon.pixmap(size, QIcon::Normal).toImage();
            QVERIFY(!normal.isNull());
            QVERIFY2(icon.pixmap(size, QIcon::Selected).toImage() == normal,
                     qPrintable(QStringLiteral("picture %1 at %2 px").arg(n).arg(size)));
        }
    }
}

QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
