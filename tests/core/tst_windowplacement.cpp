// Where a stored placement may put the main window, and where it stands before one applies.
#include "client/core/WindowPlacement.h"

#include <QTest>
#include <limits>

using namespace quenwick;

// addColumn<Placement>() and QFETCH carry values by meta-type, so the struct has to be declared to
// Qt before the test tables use it.
Q_DECLARE_METATYPE(quenwick::Placement)

namespace {

// With these extremes a sum such as left + width leaves the int range, so the placement arithmetic
// has to cope with that.
constexpr int maxInt = std::numeric_limits<int>::max();
constexpr int minInt = std::numeric_limits<int>::min();

const QRect fullHd(0, 0, 1920, 1080);
const QRect fullHdFree(0, 0, 1920, 1040); // a panel along the bottom

} // namespace

namespace QTest {
// Lets a failing QCOMPARE print both placements, for example "720,145 250x577". Qt Test releases
// the text with delete[], so it has to be a qstrdup copy.
template <> char* toString(const quenwick::Placement& p) {
    return qstrdup(QByteArray::number(p.left) + ',' + QByteArray::number(p.top) + ' ' +
                   QByteArray::number(p.width) + 'x' + QByteArray::number(p.height));
}
} // namespace QTest

class WindowPlacementTest : public QObject {
    Q_OBJECT
private slots:
    void bringOntoScreen_data();
    void bringOntoScreen();
    void defaultPlacement_data();
    void defaultPlacement();
};

void WindowPlacementTest::bringOntoScreen_data() {
    QTest::addColumn<Placement>("stored");
    QTest::addColumn<QRect>("primaryFree");
    QTest::addColumn<QList<QRect>>("screens");
    QTest::addColumn<Placement>("expected");
    const QList<QRect> one{fullHd};
    const QList<QRect> two{fullHd, QRect(1920, 0, 1280, 1024)};
    const QRect rightFree(1920, 0, 1920, 1040);
    const QList<QRect> primaryRight{QRect(1920, 0, 1920, 1080), QRect(0, 0, 1920, 1080)};

    QTest::newRow("on screen") << Placement{720, 145, 250, 577} << fullHdFree << one
                               << Placement{720, 145, 250, 577};
    QTest::newRow("on the second screen")
        << Placement{2500, 100, 250, 577} << fullHdFree << two << Placement{2500, 100, 250, 577};
    QTest::newRow("40 pixels showing is enough")
        << Placement{1880, 100, 250, 577} << fullHdFree << one << Placement{1880, 100, 250, 577};
    // The ten columns from 1910 to 1919 are too few, so the window moves left until its right edge
    // meets that of the free area: 1920 - 250 = 1670. The top stays.
    QTest::newRow("10 pixels showing is not")
        << Placement{1910, 100, 250, 577} << fullHdFree << one << Placement{1670, 100, 250, 577};
    // Both axes move here. The lower bound is the free area, above the panel: 1040 - 577 = 463,
    // not 1080 - 577 = 503.
    QTest::newRow("right of every screen")
        << Placement{5000, 3000, 250, 577} << fullHdFree << one << Placement{1670, 463, 250, 577};
    QTest::newRow("left of every screen")
        << Placement{-2000, -900, 250, 577} << fullHdFree << one << Placement{0, 0, 250, 577};
    QTest::newRow("gone with a second screen")
        << Placement{2500, 100, 250, 577} << fullHdFree << one << Placement{1670, 100, 250, 577};
    // An oversized width is cut to the free width, which leaves 0 as the one possible left edge.
    // The top already fitted and stays.
    QTest::newRow("Width=2147483647")
        << Placement{720, 145, maxInt, 577} << fullHdFree << one << Placement{0, 145, 1920, 577};
    QTest::newRow("Height=2147483647")
        << Placement{720, 145, 250, maxInt} << fullHdFree << one << Placement{720, 0, 250, 1040};
    QTest::newRow("Left=2147483647") << Placement{maxInt, 145, 250, 577} << fullHdFree << one
                                     << Placement{1670, 145, 250, 577};
    QTest::newRow("Top=-2147483648") << Placement{720, minInt, 250, 577} << fullHdFree << one
                                     << Placement{720, 0, 250, 577};
    // The test function passes 250 and 100 as the smallest size. They replace 10 and -5, and the
    // position is kept.
    QTest::newRow("below the smallest size")
        << Placement{100, 100, 10, -5} << fullHdFree << one << Placement{100, 100, 250, 100};
    // The window lies nearer the screen at 0, yet it lands at the left edge of the primary screen,
    // 1920.
    QTest::newRow("primary not at 0,0, off screen")
        << Placement{-5000, 100, 250, 577} << rightFree << primaryRight << Placement{1920, 100, 250, 577};
    QTest::newRow("primary not at 0,0, on the other screen")
        << Placement{720, 145, 250, 577} << rightFree << primaryRight << Placement{720, 145, 250, 577};
    QTest::newRow("primary not at 0,0, too wide")
        << Placement{720, 145, 5000, 577} << rightFree << primaryRight << Placement{1920, 145, 1920, 577};
    // With no screen to measure against, the placement comes back unchanged.
    QTest::newRow("no screen known") << Placement{5000, 3000, 250, 577} << QRect() << QList<QRect>{}
                                     << Placement{5000, 3000, 250, 577};
}

void WindowPlacementTest::bringOntoScreen() {
    QFETCH(Placement, stored);
    QFETCH(QRect, primaryFree);
    QFETCH(QList<QRect>, screens);
    QFETCH(Placement, expected);
    QCOMPARE(quenwick::bringOntoScreen(stored, primaryFree, screens, 250, 100), expected);
}

void WindowPlacementTest::defaultPlacement_data() {
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<Placement>("expected");
    QTest::newRow("at 0,0") << fullHd << Placement{1620, 252, 250, 577};
    QTest::newRow("odd height") << QRect(0, 0, 1366, 767) << Placement{1066, 95, 250, 577};
    QTest::newRow("right of another") << QRect(1920, 0, 1920, 1040) << Placement{3540, 232, 250, 577};
    QTest::newRow("above another") << QRect(0, -1080, 1920, 1080) << Placement{1620, -828, 250, 577};
}

void WindowPlacementTest::defaultPlacement() {
    QFETCH(QRect, screen);
    QFETCH(Placement, expected);
    QCOMPARE(defaultMainPlacement(screen, 250, 577), expected);
}

QTEST_APPLESS_MAIN(WindowPlacementTest)
#include "tst_windowplacement.moc"
