// The main window's title: the caption beside a tray, the tray's hint where the desktop has none.
#include "client/core/MainWindowTitle.h"
#include "client/core/Texts.h"

#include <QTest>

using namespace quenwick;

class MainWindowTitleTest : public QObject {
    Q_OBJECT
private slots:
    void title_data();
    void title();
};

void MainWindowTitleTest::title_data() {
    QTest::addColumn<bool>("trayHost");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("expected");
    // The expected titles are built from the program's own texts, so a reworded caption does not
    // break the rows.
    const QString caption = texts::mainCaption();
    const QString name = QString::fromUtf8(texts::applicationTitle);
    const QString longHint = QString(200, u'x');

    QTest::newRow("tray: the caption alone") << true << "2 targets down" << caption;
    QTest::newRow("no tray: the hint, then the name") << false << "2 targets down"
                                                      << "2 targets down - " + name;
    QTest::newRow("no tray, no hint yet: the caption") << false << "" << caption;
    // A hint of nothing but white space counts as no hint, so the title does not begin with a bare
    // " - ".
    QTest::newRow("no tray, blank hint: the caption") << false << " \n\t" << caption;
    // Trimmed at both ends, and the line end inside becomes a space, since a title is one line.
    QTest::newRow("a hint on several lines is one") << false << " Down: Web,\nMail \r\n"
                                                    << "Down: Web, Mail - " + name;
    // Of the 200 characters the first 127 stay; the name is added after the cut and remains whole.
    QTest::newRow("a long hint is cut as the tray cuts it")
        << false << longHint << longHint.left(127) + " - " + name;
    // Filling the name into a text that already holds the hint would replace the hint's own %1.
    QTest::newRow("a label's own place markers stay text") << false << "Down: 100%1 %2"
                                                           << "Down: 100%1 %2 - " + name;
}

void MainWindowTitleTest::title() {
    QFETCH(bool, trayHost);
    QFETCH(QString, hint);
    QFETCH(QString, expected);
    QCOMPARE(mainWindowTitle(trayHost, hint), expected);
}

QTEST_APPLESS_MAIN(MainWindowTitleTest)
#include "tst_mainwindowtitle.moc"
