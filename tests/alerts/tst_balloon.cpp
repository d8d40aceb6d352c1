/*
 * Checks the two-window balloon: where it sits, its rounded shape, the wait shown by the gauge,
 * the fade that follows, and what clicks and new messages do. Most tests show the balloon, stop
 * its timers and call the timer handlers by hand, so positions in the wait and fade are exact and
 * do not depend on real time. The front window drives both: its wait handler fills the gauge and
 * then starts the fade timer, whose handler dims and closes the pair. The main function first sets
 * up a fake screen layout, because the placement checks need a known primary screen away from the
 * origin.
 */
#include "client/ui/BaloonBackFormUnit.h"
#include "client/ui/BaloonFrontFormUnit.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace quenwick;

// The primary screen of this test is 1920 x 1080 and does not start at 0, 0 (see main below).
static const QRect primaryScreen(100, 50, 1920, 1080);

class TestBalloon : public QObject {
    Q_OBJECT

    std::unique_ptr<TBaloonBackForm> back;
    // Declared after the back window it is given a pointer to, so that member destruction also
    // takes the front one first.
    std::unique_ptr<TBaloonFrontForm> front;

    // Shows the balloon and stops its real timers, so that the test drives every tick itself.
    void showDriven(TrayState state = TrayDown, const QString& text = QStringLiteral("1 target down")) {
        // The wait timer has to be running after a first show; it is stopped before the event loop
        // can deliver a tick, so the gauge is still at 0 when the test takes over.
        front->showBalloon(state, text);
        QVERIFY(front->HideTimer.isActive());
        front->HideTimer.stop();
    }
    void waitTicks(int n) {
        for (int i = 0; i < n; ++i)
            front->HideTimerTimer();
    }
    // Runs the wait to its end; the fade's timer is then stopped as well.
    void finishWait() {
        // Each tick adds 2 to the gauge, so 50 ticks take it from 0 to 100, and the last one
        // starts the fade timer.
        waitTicks(50);
        QVERIFY(front->CloseTimer.isActive());
        front->CloseTimer.stop();
    }

private slots:
    // Fails at once if the platform plugin did not take the screen layout written by main; the
    // placement numbers below would mean nothing then.
    void initTestCase() { QCOMPARE(QGuiApplication::primaryScreen()->geometry(), primaryScreen); }
    // Runs before every test function and every data row, so no gauge value, opacity or position
    // carries over from one case to the next.
    void init() {
        back = std::make_unique<TBaloonBackForm>();
        front = std::make_unique<TBaloonFrontForm>(back.get());
    }
    void cleanup() {
        // The front window goes first because it was built with a pointer to the back one.
        front.reset();
        back.reset();
    }

    void placedAgainstThePrimaryScreen() {
        showDriven();
        QVERIFY(back->isVisible());
        QVERIFY(front->isVisible());
        // The front window leaves a frame of 6 pixels on each side: 180 - 12 = 168 and 110 - 12 =
        // 98. The same 6 separate the two positions below.
        QCOMPARE(back->size(), QSize(180, 110));
        QCOMPARE(front->size(), QSize(168, 98));
        // 1740, 940 and 1746, 946 on a 1920 x 1080 screen, from wherever the screen starts.
        QCOMPARE(back->pos(), primaryScreen.topLeft() + QPoint(1740, 940));
        QCOMPARE(front->pos(), primaryScreen.topLeft() + QPoint(1746, 946));
        QCOMPARE(back->alphaBlendValue(), 100);
        QCOMPARE(front->alphaBlendValue(), 255);
        QCOMPARE(back->windowOpacity(), 100 / 255.0);
        // Notifications must not take the focus from what the user is typing in.
        for (QWidget* w : {static_cast<QWidget*>(back.get()), static_cast<QWidget*>(front.get())}) {
            QVERIFY(w->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
            QVERIFY(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
            QVERIFY(w->testAttribute(Qt::WA_ShowWithoutActivating));
        }
        QCOMPARE(front->Message->text(), "1 target down");
    }

    void roundedTopLeftCorners() {
        // Entry n is the number of pixels cut from the left of row n. With 9 in row 0, x = 8 must
        // lie outside the mask and x = 9 inside; a 0 has no pixel to its left, so only the inside
        // is checked.
        const std::vector<int> backRows{9, 6, 4, 3, 2, 2, 1, 1, 1, 0};
        const std::vector<int> frontRows{4, 2, 1, 1, 0};
        for (auto [w, rows] : {std::pair<QWidget*, std::vector<int>>{back.get(), backRows},
                               std::pair<QWidget*, std::vector<int>>{front.get(), frontRows}}) {
            const QRegion mask = w->mask();
            for (int row = 0; row < int(rows.size()); ++row) {
                const int cut = rows[std::size_t(row)];
                if (cut > 0)
                    QVERIFY2(!mask.contains(QPoint(cut - 1, row)), qPrintable(w->objectName()));
                QVERIFY2(mask.contains(QPoint(cut, row)), qPrintable(w->objectName()));
            }
            // The other corners stay square.
            QVERIFY(mask.contains(QPoint(w->width() - 1, 0)));
            QVERIFY(mask.contains(QPoint(0, w->height() - 1)));
            QVERIFY(mask.contains(QPoint(w->width() - 1, w->height() - 1)));
        }
    }

    void gaugeFillsInFiftyTicks() {
        showDriven();
        // 50 ticks of 40 ms make a wait of about 2 seconds.
        QCOMPARE(front->HideTimer.interval(), 40);
        QCOMPARE(front->HideTimeoutProgress->Progress(), 0);
        waitTicks(49);
        QCOMPARE(front->HideTimeoutProgress->Progress(), 98);
        QVERIFY(!front->CloseTimer.isActive());
        front->HideTimerTimer();
        QCOMPARE(front->HideTimeoutProgress->Progress(), 100);
        QVERIFY(!front->HideTimer.isActive());
        QVERIFY(front->CloseTimer.isActive());
        QCOMPARE(front->CloseTimer.interval(), 50);
    }

    void fadeClosesOnTheThirteenthTick() {
        showDriven();
        finishWait();
        QList<int> frontAlphas, backAlphas;
        int ticks = 0;
        // The limit of 100 ends the loop if the balloon never closes; the tick count below then
        // fails.
        while (front->isVisible() && ticks < 100) {
            front->CloseTimerTimer();
            ++ticks;
            frontAlphas << front->alphaBlendValue();
            backAlphas << back->alphaBlendValue();
        }
        QCOMPARE(ticks, 13);
        // The front loses 20 a tick: 255 - 12 * 20 = 15 after the twelfth. The thirteenth leaves
        // it at 15 and closes both windows. The back loses 10 a tick, reaches 0 at the tenth and
        // stays there.
        QCOMPARE(frontAlphas, (QList<int>{235, 215, 195, 175, 155, 135, 115, 95, 75, 55, 35, 15, 15}));
        QCOMPARE(backAlphas, (QList<int>{90, 80, 70, 60, 50, 40, 30, 20, 10, 0, 0, 0, 0}));
        QVERIFY(!back->isVisible());
        QVERIFY(!front->CloseTimer.isActive());
        QCOMPARE(front->HideTimeoutProgress->Progress(), 0);
    }

    void shownAgainAfterClosingStartsAfresh() {
        showDriven();
        finishWait();
        for (int i = 0; i < 13; ++i)
            front->CloseTimerTimer();
        QVERIFY(!front->isVisible());

        showDriven(TrayOK, QStringLiteral("All targets OK"));
        QCOMPARE(front->HideTimeoutProgress->Progress(), 0);
        QCOMPARE(front->alphaBlendValue(), 255);
        QCOMPARE(back->alphaBlendValue(), 100);
        QVERIFY(back->isVisible());
        QCOMPARE(front->Message->text(), "All targets OK");
    }

    // A new message while the balloon is up changes what it shows and rides on the running timers.
    void newMessageWhileShown_data() {
        QTest::addColumn<int>("waitTicks");
        QTest::addColumn<int>("fadeTicks");
        QTest::addColumn<int>("fadeTicksLeft"); // until both windows close
        // 20 wait ticks leave the gauge at 40 with the whole fade to come; 5 fade ticks out of 13
        // leave 8.
        QTest::newRow("waiting") << 20 << 0 << 13;
        QTest::newRow("fading") << 50 << 5 << 8;
    }
    void newMessageWhileShown() {
        QFETCH(int, waitTicks);
        QFETCH(int, fadeTicks);
        QFETCH(int, fadeTicksLeft);
        showDriven(TrayDown, QStringLiteral("1 target down"));
        // The fetched variable hides the method of the same name, hence the explicit this.
        this->waitTicks(waitTicks);
        // Read before the timer is stopped, since a running fade timer is what tells the two cases
        // apart.
        const bool fading = front->CloseTimer.isActive();
        front->CloseTimer.stop();
        for (int i = 0; i < fadeTicks; ++i)
            front->CloseTimerTimer();
        const int progress = front->HideTimeoutProgress->Progress();
        const int alpha = front->alphaBlendValue();
        const int backAlpha = back->alphaBlendValue();
        back->move(back->pos() + QPoint(-5, -5)); // so that a new placement would show

        front->showBalloon(TrayWarning, QStringLiteral("1 target in warning"));

        QCOMPARE(front->Message->text(), "1 target in warning");
        QCOMPARE(front->HideTimeoutProgress->Progress(), progress);
        QCOMPARE(front->alphaBlendValue(), alpha);
        QCOMPARE(back->alphaBlendValue(), backAlpha);
        // 1740 - 5 and 940 - 5: the shifted position survives the second message.
        QCOMPARE(back->pos(), primaryScreen.topLeft() + QPoint(1735, 935));
        QCOMPARE(front->HideTimer.isActive(), false); // still stopped by this test: not restarted
        QCOMPARE(front->CloseTimer.isActive(), false);

        // The rest of the wait, then the rest of the fade.
        this->waitTicks(fading ? 0 : (100 - progress) / 2);
        // In the waiting case the gauge stood at 40, so (100 - 40) / 2 = 30 more ticks were run.
        // The last of them started the real fade timer, but no events are processed in this loop,
        // so only the calls made here count.
        int ticks = 0;
        while (front->isVisible() && ticks < 100) {
            front->CloseTimerTimer();
            ++ticks;
        }
        QCOMPARE(ticks, fadeTicksLeft);
    }

    // Only the white surface answers a click; the balloon goes on fading.
    void click_data() {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<int>("requests");
        QTest::newRow("surface left of the bar") << QPoint(10, 80) << 1;
        QTest::newRow("surface right of the text") << QPoint(164, 30) << 1;
        QTest::newRow("message text") << QPoint(60, 20) << 0;
        QTest::newRow("picture") << QPoint(20, 25) << 0;
        QTest::newRow("gauge") << QPoint(100, 80) << 0;
    }
    void click() {
        QFETCH(QPoint, at);
        QFETCH(int, requests);
        QSignalSpy shown(front.get(), &TBaloonFrontForm::showMainRequested);
        showDriven();
        finishWait();
        // Four fade ticks give 255 - 4 * 20 = 175, the opacity that must be unchanged after the
        // click.
        for (int i = 0; i < 4; ++i)
            front->CloseTimerTimer();
        front->CloseTimer.start(); // the fade runs, as it would
        QTest::mouseClick(front.get(), Qt::LeftButton, {}, at);
        QCOMPARE(shown.size(), requests);
        QVERIFY(front->isVisible());
        QVERIFY(front->CloseTimer.isActive());
        QCOMPARE(front->alphaBlendValue(), 175);
        front->CloseTimer.stop();
        // A click on the frame behind does nothing.
        QTest::mouseClick(back.get(), Qt::LeftButton, {}, QPoint(2, 100));
        QCOMPARE(shown.size(), requests);
    }

    // With the real timers: the balloon closes by itself and is ready for the next message.
    void closesByItself() {
        // Does not use showDriven, which would stop the timer. Wait and fade take under 3 seconds
        // nominally, so the 20 second limit leaves room for a slow machine.
        front->showBalloon(TrayDownWarning, QStringLiteral("1 down and 3 warning"));
        QVERIFY(front->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!front->isVisible(), 20000);
        QVERIFY(!back->isVisible());
        QVERIFY(!front->HideTimer.isActive());
        QVERIFY(!front->CloseTimer.isActive());
        QCOMPARE(front->HideTimeoutProgress->Progress(), 0);
    }

    void platformsThatPlaceWindows_data() {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<bool>("places");
        QTest::newRow("xcb") << "xcb" << true;
        QTest::newRow("windows") << "windows" << true;
        QTest::newRow("offscreen") << "offscreen" << true;
        QTest::newRow("wayland") << "wayland" << false;
        // The variant name shows that comparing with "wayland" alone is not enough.
        QTest::newRow("wayland-egl") << "wayland-egl" << false;
    }
    void platformsThatPlaceWindows() {
        QFETCH(QString, platform);
        QFETCH(bool, places);
        QCOMPARE(platformPlacesWindows(platform), places);
    }
};

// The offscreen platform, given a primary screen of 1920 x 1080 that starts at 100, 50.
int main(int argc, char** argv) {
    // Lives until main returns, so the layout file is there when the application object reads it.
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    {
        // The inner block closes the file, and so flushes it, before the platform plugin reads it.
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        // The second screen starts at x = 100 + 1920 = 2020, directly right of the primary one, so
        // a balloon placed by the whole desktop's width would land in the wrong spot.
        f.write(QStringLiteral(R"({"screens":[{"name":"main","x":%1,"y":%2,"width":%3,"height":%4},)"
                               R"({"name":"side","x":2020,"y":0,"width":800,"height":600}]})")
                    .arg(primaryScreen.x())
                    .arg(primaryScreen.y())
                    .arg(primaryScreen.width())
                    .arg(primaryScreen.height())
                    .toUtf8());
    }
    // The argument list holds bare pointers into this array and the option below, so both must
    // outlive the application object.
    QByteArray platform = "offscreen:configfile=" + config.toUtf8();
    std::vector<char*> args(argv, argv + argc);
    char platformOption[] = "-platform";
    args.push_back(platformOption);
    args.push_back(platform.data());
    // QApplication keeps a reference to this count, so it has to be a variable that lives as long
    // as the application.
    int n = static_cast<int>(args.size());
    QApplication app(n, args.data());
    TestBalloon test;
    // The test runner gets the original arguments, without the platform option added above.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_balloon.moc"
