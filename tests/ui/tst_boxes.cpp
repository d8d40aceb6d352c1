// Where the desktop's real message boxes open: over the window they belong to when it is on
// screen, in the middle of the primary screen otherwise.
#include "client/ui/Desktop.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <memory>

using namespace quenwick;

class BoxesTest : public QObject {
    Q_OBJECT
private slots:
    void centredOnTheArea_data();
    void centredOnTheArea();
    void realBoxPlacement_data();
    void realBoxPlacement();
};

void BoxesTest::centredOnTheArea_data() {
    QTest::addColumn<QSize>("box");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("corner");
    QTest::newRow("even sizes") << QSize(300, 100) << QRect(0, 0, 800, 600) << QPoint(250, 250);
    QTest::newRow("odd room rounds down") << QSize(301, 101) << QRect(0, 0, 800, 600) << QPoint(249, 249);
    // The task bar takes the top or the left; a second screen sits at an offset.
    QTest::newRow("area off the origin") << QSize(200, 100) << QRect(40, 30, 1000, 700) << QPoint(440, 330);
    QTest::newRow("screen left of the primary")
        << QSize(200, 100) << QRect(-1280, 0, 1280, 1024) << QPoint(-740, 462);
    QTest::newRow("box as large as the area") << QSize(800, 600) << QRect(0, 0, 800, 600) << QPoint(0, 0);
    // Its title stays on screen to be moved by.
    QTest::newRow("box larger than the area") << QSize(900, 700) << QRect(10, 20, 800, 600) << QPoint(10, 20);
    QTest::newRow("only wider") << QSize(900, 100) << QRect(0, 0, 800, 600) << QPoint(0, 250);
}

void BoxesTest::centredOnTheArea() {
    QFETCH(QSize, box);
    QFETCH(QRect, available);
    QFETCH(QPoint, corner);
    QCOMPARE(centredOn(box, available), corner);
}

void BoxesTest::realBoxPlacement_data() {
    QTest::addColumn<QString>("parent"); // "none", "hidden", "shown"
    QTest::newRow("no parent") << "none";
    QTest::newRow("hidden parent") << "hidden";
    QTest::newRow("parent on screen") << "shown";
}

void BoxesTest::realBoxPlacement() {
    QFETCH(QString, parent);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    std::unique_ptr<QWidget> owner;
    if (parent != u"none") {
        owner = std::make_unique<QWidget>();
        // Off the screen's middle, where a box centred over it is told apart from one centred on
        // the screen.
        owner->setGeometry(available.x() + 10, available.y() + 10, 440, 320);
        if (parent == u"shown") {
            owner->show();
            QVERIFY(QTest::qWaitForWindowExposed(owner.get()));
        }
    }
    // Looks for the box once it is up, notes where it is and answers No.
    QRect seen;
    QTimer look;
    look.setInterval(10);
    connect(&look, &QTimer::timeout, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        look.stop();
        seen = box->frameGeometry();
        box->button(QMessageBox::No)->click();
    });
    look.start();
    RealDesktop desktop;
    QVERIFY(!desktop.ask(owner.get(), QStringLiteral("Start with the desktop?")));
    QVERIFY(seen.isValid());
    const QPoint middle = parent == u"shown" ? owner->frameGeometry().center() : QRect(available).center();
    QVERIFY2((seen.center() - middle).manhattanLength() <= 2,
             qPrintable(QStringLiteral("box's middle at %1,%2, expected at %3,%4")
                            .arg(seen.center().x())
                            .arg(seen.center().y())
                            .arg(middle.x())
                            .arg(middle.y())));
}

QTEST_MAIN(BoxesTest)
#include "tst_boxes.moc"
