// The help window and the about box, offscreen, and the links of the help pages as they lie in a
// program folder.
#include "client/core/LiveSettings.h"
#include "client/core/Texts.h"
#include "client/ui/AboutFormUnit.h"
#include "client/ui/HelpFormUnit.h"
#include "common/ProgramFolder.h"
#include "tests/support/TestDesktop.h"

#include <QAccessible>
#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

using namespace quenwick;

namespace {

// Makes missing parent folders and truncates, so a second call with the same path replaces the
// page. The file closes when the helper returns, which puts the text on disk before the caller
// goes on. A failed check marks the test as failed but returns from this helper alone, not from
// its caller.
void writeFile(const QString& path, const QByteArray& text) {
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// Copies a folder tree.
bool copyTree(const QString& from, const QString& to) {
    // Subdirectories are walked but just files are listed, so an empty folder is not recreated in
    // the copy.
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // Swaps the leading folder and keeps the slash after it: from "/a/help", the file
        // "/a/help/x/y.html" leaves "/x/y.html", which goes behind the target folder. The source
        // must therefore be given without a trailing slash.
        const QString target = to + file.mid(from.size());
        // QFile::copy does not overwrite, so a target that already exists counts as a failure.
        // Files copied before the failure stay.
        if (!QDir().mkpath(QFileInfo(target).path()) || !QFile::copy(file, target))
            return false;
    }
    return true;
}

} // namespace

// Tests the two windows against a small help folder of two pages, which Qt Test has rebuilt by
// init() and removed by cleanup() around each test function and each data row. Nothing a test
// writes, follows or opens reaches the next one. The last test is the exception in its input: it
// checks the real help pages.
class HelpTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void helpReloadsItsStartPageOnEachShowing();
    void helpFollowsLinks();
    void pageLinksByKeyboard();
    void siteLinks_data();
    void siteLinks();
    void escape_data();
    void escape();
    void aboutRunsModalUntilEscape();
    void aboutShowsProductAndVersion();
    void everyFocusableControlHasAName();
    void helpLayoutFollowsTheWindow();
    void helpPagesLinksResolve();

private:
    // Path of a page in the temporary help folder. It goes through dir, so it can be used just
    // between init() and cleanup().
    QString page(const QString& name) const { return dir->filePath(QStringLiteral("tolvane.help/") + name); }
    std::unique_ptr<QTemporaryDir> dir;
    // Its urls list holds the addresses handed to the desktop. Being made anew for each row, it
    // starts empty, which lets tests compare the whole list and so catch a link opened twice.
    std::unique_ptr<test::TestDesktop> desktop;
};

// The program folder is set before a test creates its settings or windows, so these find the
// temporary pages. The start page has one link within the help folder, with a fragment, and one
// web link, in that order; the keyboard test relies on both the order and the number.
void HelpTest::init() {
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    setProgramFolder(dir->path());
    writeFile(page(QStringLiteral("tolvane.help.html")),
              "<html><body><p>start one</p><a href=\"second.html#part\">second</a>"
              "<a href=\"https://example.org/x\">web</a></body></html>");
    writeFile(page(QStringLiteral("second.html")),
              "<html><body><p>second page</p><a name=\"part\"></a></body></html>");
    desktop = std::make_unique<test::TestDesktop>();
}

// Destroying the QTemporaryDir deletes the folder with all pages and settings written to it.
void HelpTest::cleanup() {
    desktop.reset();
    dir.reset();
}

void HelpTest::helpReloadsItsStartPageOnEachShowing() {
    LiveSettings settings;
    THelpForm help(settings);
    const QUrl start = QUrl::fromLocalFile(page(QStringLiteral("tolvane.help.html")));
    help.show();
    QCOMPARE(help.HelpWin->source(), start);
    QVERIFY(help.HelpWin->toPlainText().contains(QLatin1String("start one")));

    // The signal is emitted by hand, so no click position in the rendered page is needed. The
    // address is relative, just as the page's href has it.
    emit help.HelpWin->anchorClicked(QUrl(QStringLiteral("second.html")));
    QVERIFY(help.HelpWin->toPlainText().contains(QLatin1String("second page")));
    // "Help" while the window is open brings it to the front and keeps the page.
    help.show();
    help.raise();
    QVERIFY(help.HelpWin->toPlainText().contains(QLatin1String("second page")));

    // Closed and opened again: the start page, read anew from the disk.
    writeFile(page(QStringLiteral("tolvane.help.html")), "<html><body><p>start two</p></body></html>");
    QVERIFY(help.close());
    QVERIFY(!help.isVisible());
    help.show();
    // The address alone would not prove a reload, since it is the same for the old and the new
    // contents; the changed text does.
    QCOMPARE(help.HelpWin->source(), start);
    QVERIFY(help.HelpWin->toPlainText().contains(QLatin1String("start two")));

    // Also when the start page was the one shown at closing.
    writeFile(page(QStringLiteral("tolvane.help.html")), "<html><body><p>start three</p></body></html>");
    help.CloseBtn->click();
    help.show();
    QVERIFY(help.HelpWin->toPlainText().contains(QLatin1String("start three")));
    // Reopening also forgets the pages visited before, so Back cannot lead to the second page of
    // the earlier showing.
    QVERIFY(!help.HelpWin->isBackwardAvailable());
}

// Pages of the help folder open in the window; web pages in the user's browser.
void HelpTest::helpFollowsLinks() {
    LiveSettings settings;
    THelpForm help(settings);
    help.show();
    emit help.HelpWin->anchorClicked(QUrl(QStringLiteral("https://example.org/x")));
    QCOMPARE(desktop->urls, QList<QUrl>{QUrl(QStringLiteral("https://example.org/x"))});
    QVERIFY(help.HelpWin->toPlainText().contains(QLatin1String("start one")));
    emit help.HelpWin->anchorClicked(QUrl(QStringLiteral("second.html#part")));
    // The fragment is set apart because fromLocalFile() takes its whole argument as a path and
    // would treat "#part" as part of the file name.
    QUrl second = QUrl::fromLocalFile(page(QStringLiteral("second.html")));
    second.setFragment(QStringLiteral("part"));
    QCOMPARE(help.HelpWin->source(), second);
    // Still the one web address from above: the local page was not passed to the desktop as well.
    QCOMPARE(desktop->urls.size(), 1);
}

// Tab goes from link to link within the page, Enter follows the one chosen, and past the last link
// Tab leaves the page for the window's own links.
void HelpTest::pageLinksByKeyboard() {
    LiveSettings settings;
    THelpForm help(settings);
    help.show();
    help.activateWindow();
    // Keyboard focus needs an active window, otherwise the key presses and focusWidget() below
    // would prove nothing.
    QVERIFY(QTest::qWaitForWindowActive(&help));
    help.HelpWin->setFocus();
    // The browser marks the link chosen by keyboard with its text cursor, so the format there
    // gives the href as written in the page, not resolved.
    const auto chosen = [&] { return help.HelpWin->textCursor().charFormat().anchorHref(); };
    QTest::keyClick(help.HelpWin, Qt::Key_Tab);
    QCOMPARE(chosen(), QStringLiteral("second.html#part"));
    QTest::keyClick(help.HelpWin, Qt::Key_Tab);
    QCOMPARE(chosen(), QStringLiteral("https://example.org/x"));
    QTest::keyClick(help.HelpWin, Qt::Key_Return);
    QCOMPARE(desktop->urls, QList<QUrl>{QUrl(QStringLiteral("https://example.org/x"))});
    // The page has two links and the second is chosen, so this Tab is the one that leaves the
    // page.
    QTest::keyClick(help.HelpWin, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), help.HomePageLink);
    QTest::keyClick(help.HomePageLink, Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), help.HelpWin);
    // Two steps back end on the first link, which lies in the help folder, so Enter must now
    // change the page in the window.
    QTest::keyClick(help.HelpWin, Qt::Key_Backtab);
    QTest::keyClick(help.HelpWin, Qt::Key_Backtab);
    QCOMPARE(chosen(), QStringLiteral("second.html#part"));
    QTest::keyClick(help.HelpWin, Qt::Key_Return);
    QVERIFY(help.HelpWin->toPlainText().contains(QLatin1String("second page")));
}

void HelpTest::siteLinks_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("url");
    QTest::newRow("home page") << "HomePageLink"
                               << "http://127.0.0.1:9/site";
    QTest::newRow("contact") << "ContactLink"
                             << "http://127.0.0.1:9/site/contact/";
}

// Followed from the keyboard, the links open the web site named in settings.ini.
void HelpTest::siteLinks() {
    QFETCH(QString, link);
    QFETCH(QString, url);
    // Written before the settings object is made, so the address is in place whenever it is read.
    writeFile(dir->filePath(QStringLiteral("settings.ini")),
              "[Service]\r\nSiteBase=http://127.0.0.1:9/site\r\n");
    LiveSettings settings;
    THelpForm help(settings);
    help.show();
    QVERIFY(QTest::qWaitForWindowActive(&help));
    auto* label = help.findChild<QLabel*>(link);
    QVERIFY(label);
    label->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(label->hasFocus());
    QTest::keyClick(label, Qt::Key_Return);
    QCOMPARE(desktop->urls, QList<QUrl>{QUrl(url)});
}

void HelpTest::escape_data() {
    QTest::addColumn<bool>("about");
    QTest::addColumn<bool>("closes");
    QTest::newRow("help window") << false << false;
    QTest::newRow("about box") << true << true;
}

// Escape, pressed on the focused control, closes the about box and not the help window.
void HelpTest::escape() {
    QFETCH(bool, about);
    QFETCH(bool, closes);
    LiveSettings settings;
    std::unique_ptr<QDialog> window;
    if (about)
        window = std::make_unique<TAboutForm>();
    else
        window = std::make_unique<THelpForm>(settings);
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // A real key press arrives at the focused control and reaches the dialog when the control
    // ignores it. Sending it there also covers a control that would keep Escape for itself.
    QWidget* focused = QApplication::focusWidget();
    QVERIFY(focused);
    QTest::keyClick(focused, Qt::Key_Escape);
    QCOMPARE(window->isVisible(), !closes);
    // The help window ignored Escape, so it must still close from the keyboard, by Space on its
    // button.
    if (!about) {
        QTest::keyClick(window->findChild<QPushButton*>(QStringLiteral("CloseBtn")), Qt::Key_Space);
        QVERIFY(!window->isVisible());
    }
}

// Modal: exec() holds the caller until Escape ends it.
void HelpTest::aboutRunsModalUntilEscape() {
    TAboutForm about;
    bool sent = false;
    // The zero timer fires once exec() runs its event loop, when the box is already shown. The
    // flag is set after the key press, so checking it later proves that this code ran to its end.
    QTimer::singleShot(0, &about, [&] {
        QVERIFY(about.isModal() && about.isVisible());
        // Falls back to the box itself when no control has the focus.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &about, Qt::Key_Escape);
        sent = true;
    });
    about.exec();
    QVERIFY(sent);
    QVERIFY(!about.isVisible());
}

void HelpTest::aboutShowsProductAndVersion() {
    TAboutForm about;
    QCOMPARE(about.windowTitle(), QStringLiteral("About..."));
    QCOMPARE(about.Label1->text(), QStringLiteral("Quenwick"));
    QCOMPARE(about.Label2->text(), QStringLiteral("ver. ") + QLatin1String(version::text));
    QCOMPARE(about.Line1Label->text(), QStringLiteral("zarnell.com"));
    QVERIFY(!about.Image1->pixmap().isNull());
    QCOMPARE(about.size(), QSize(297, 145));
    // Equal limits mean the user cannot resize the box.
    QCOMPARE(about.minimumSize(), about.maximumSize());
    QVERIFY(about.CloseBtn->isDefault());
}

void HelpTest::everyFocusableControlHasAName() {
    LiveSettings settings;
    THelpForm help(settings);
    TAboutForm about;
    for (QWidget* window : {static_cast<QWidget*>(&help), static_cast<QWidget*>(&about)}) {
        window->show();
        int focusable = 0;
        for (QWidget* w : window->findChildren<QWidget*>()) {
            // isVisibleTo() asks whether the control shows when its window does. A control with a
            // focus proxy passes the focus on, so a user never lands on it.
            if (w->focusPolicy() == Qt::NoFocus || !w->isVisibleTo(window) || w->focusProxy())
                continue;
            ++focusable;
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            QVERIFY(a);
            QVERIFY2(!a->text(QAccessible::Name).trimmed().isEmpty(),
                     qPrintable(w->metaObject()->className()));
        }
        // Without this, a window in which no control was examined would pass.
        QVERIFY(focusable > 0);
    }
}

// The browser grows with the window; the links keep to the bottom left, Close to the bottom right.
void HelpTest::helpLayoutFollowsTheWindow() {
    LiveSettings settings;
    THelpForm help(settings);
    help.show();
    QCOMPARE(help.size(), QSize(605, 420));
    QCOMPARE(help.windowTitle(), QStringLiteral("Zarnell Quenwick ") + QLatin1String(version::text) +
                                     QLatin1String(texts::versionSuffix) + QStringLiteral(" - Help"));
    // Maps to window coordinates, so positions compare correctly even for a control nested in
    // another widget.
    const auto place = [&help](QWidget* w) { return w->mapTo(&help, QPoint(0, 0)); };
    const QSize browser = help.HelpWin->size();
    const QPoint home = place(help.HomePageLink);
    // Measured from the button's left edge to the window's right edge; the distance stays constant
    // when the button follows that side.
    const int closeRight = help.width() - place(help.CloseBtn).x();
    const int closeBottom = help.height() - place(help.CloseBtn).y();
    const int linkBottom = help.height() - home.y();
    help.resize(805, 620);
    // The window grew from 605x420 to 805x620, and the browser must take all 200 pixels both ways.
    // The layout may need the event loop, hence the waiting compare; the plain ones after it rely
    // on that wait.
    QTRY_COMPARE(help.HelpWin->size(), browser + QSize(200, 200));
    QCOMPARE(place(help.HomePageLink).x(), home.x());
    QCOMPARE(help.height() - place(help.HomePageLink).y(), linkBottom);
    QCOMPARE(help.width() - place(help.CloseBtn).x(), closeRight);
    QCOMPARE(help.height() - place(help.CloseBtn).y(), closeBottom);
}

// Every href and src of every page resolves in a program folder laid out as shipped:
// tolvane.help/ beside res/. Fragments name an anchor of their page.
void HelpTest::helpPagesLinksResolve() {
    const QString folder = dir->filePath(QStringLiteral("program"));
    QVERIFY(copyTree(QStringLiteral(RES_DIR "/tolvane.help"), folder + QStringLiteral("/tolvane.help")));
    // This takes in the help folder again, as res/tolvane.help; the scan below covers just the
    // copy beside res/.
    QVERIFY(copyTree(QStringLiteral(RES_DIR), folder + QStringLiteral("/res")));
    // copyTree() also succeeds when it finds nothing to copy, so the start page is checked by
    // itself.
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/tolvane.help/tolvane.help.html")));

    // Group 2 is the address between double quotes: href="second.html#part" gives
    // second.html#part. Values in single quotes or without quotes are not matched.
    static const QRegularExpression attribute(QStringLiteral("\\b(href|src)\\s*=\\s*\"([^\"]*)\""),
                                              QRegularExpression::CaseInsensitiveOption);
    QDirIterator pages(folder + QStringLiteral("/tolvane.help"), {QStringLiteral("*.html")}, QDir::Files,
                       QDirIterator::Subdirectories);
    int pagesSeen = 0;
    int links = 0;
    while (pages.hasNext()) {
        const QString file = pages.next();
        ++pagesSeen;
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(f.readAll());
        const QUrl base = QUrl::fromLocalFile(file);
        for (const QRegularExpressionMatch& m : attribute.globalMatch(html)) {
            // Resolved against the page's own location, so "../res/icons/app.svg" in a page
            // directly under tolvane.help/ leads to res/icons/app.svg, and a bare "#part" to the
            // page itself.
            const QUrl target = base.resolved(QUrl(m.captured(2)));
            // A web address fails here, so the pages may link to local files alone.
            QVERIFY2(target.isLocalFile(), qPrintable(file + QStringLiteral(": ") + m.captured(2)));
            const QString targetFile = target.toLocalFile();
            QVERIFY2(QFileInfo(targetFile).isFile(), qPrintable(file + QStringLiteral(": ") + m.captured(2)));
            if (target.hasFragment()) {
                QFile t(targetFile);
                QVERIFY(t.open(QIODevice::ReadOnly));
                // Looks for the literal text name="part" for the fragment "part"; an anchor given
                // by id does not count.
                QVERIFY2(t.readAll().contains("name=\"" + target.fragment().toUtf8() + "\""),
                         qPrintable(file + QStringLiteral(": ") + m.captured(2)));
            }
            ++links;
        }
    }
    // Lower bounds, so that a wrong folder or a pattern that matches nothing cannot pass as a page
    // set without broken links.
    QVERIFY(pagesSeen >= 8);
    QVERIFY(links > 50);

    // The start page shows in the window with its pictures.
    setProgramFolder(folder);
    // Created after the program folder has been switched, so that the window shows the shipped
    // pages and not the two from init().
    LiveSettings settings;
    THelpForm help(settings);
    help.show();
    QVERIFY(help.HelpWin->toPlainText().contains(QLatin1String("Zarnell Quenwick")));
    // Pictures come from res/ beside the help folder, as the window resolves them.
    const QVariant picture = help.HelpWin->loadResource(QTextDocument::ImageResource,
                                                        QUrl(QStringLiteral("../res/icons/app.svg")));
    // A null image means that the file was not found or could not be decoded, so this covers both.
    QVERIFY(!QImage::fromData(picture.toByteArray()).isNull());
}

// Widgets need a QApplication, which this macro creates before running the tests.
QTEST_MAIN(HelpTest)
#include "tst_help.moc"
