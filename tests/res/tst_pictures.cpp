// The pictures are data: these checks catch a picture that is missing from the
// resources, that Qt's SVG renderer cannot read or draws empty, tray states that
// look alike, and a loading animation that is too short or does not loop.
#include "client/ui/Pictures.h"

#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QMovie>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <QSvgRenderer>
#include <QTest>

namespace {

QStringList names(const auto& list) {
    QStringList out;
    for (const char* name : list)
        out << QString::fromLatin1(name);
    return out;
}

const QStringList trayPictures = names(quenwick::pictures::tray);
const QStringList treePictures = names(quenwick::pictures::tree);
const QStringList otherPictures = names(std::array{quenwick::pictures::app, quenwick::pictures::refresh,
                                                   quenwick::pictures::help, quenwick::pictures::options});

QImage render(const QString& path, int px) {
    QSvgRenderer renderer(path);
    QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    return image;
}

int opaquePixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    return count;
}

} // namespace

class TestPictures : public QObject {
    Q_OBJECT

private slots:
    void everyNamedPictureIsInTheResources();
    void everyPictureRenders_data();
    void everyPictureRenders();
    void trayPicturesDifferAtSmallSize();
    void treePicturesDifferAtSmallSize();
    void loadingAnimationLoops();
    void appPictureIsTheDrawingAtEachSize();
};

void TestPictures::everyNamedPictureIsInTheResources() {
    for (const auto& path : trayPictures + treePictures + otherPictures)
        QVERIFY2(QFile::exists(path), qPrintable(path));
}

void TestPictures::everyPictureRenders_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("px");
    // Whatever is in the resource folder, not just the names above, so that a
    // picture added later is checked as well.
    QDirIterator it(":/icons", QDir::Files);
    int files = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        ++files;
        for (int px : {16, 64})
            QTest::addRow("%s@%d", qPrintable(it.fileName()), px) << path << px;
    }
    QVERIFY(files >= trayPictures.size());
}

void TestPictures::everyPictureRenders() {
    QFETCH(QString, path);
    QFETCH(int, px);
    // A reference the renderer cannot resolve (a gradient, a link) is reported
    // as a warning, and that part is left out of the drawing.
    QTest::failOnWarning(QRegularExpression(".*"));
    // Parts the renderer leaves out without a word, and anything that would
    // reach outside the file.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    static const QRegularExpression unsupported(
        "<(filter|fe[A-Z]\\w*|text|image|mask|clipPath|pattern|foreignObject|"
        "script|use)\\b|href\\s*=");
    const auto found = unsupported.match(text);
    QVERIFY2(!found.hasMatch(), qPrintable(found.captured()));

    QSvgRenderer renderer(path);
    QVERIFY(renderer.isValid());
    QVERIFY(!renderer.defaultSize().isEmpty());
    QCOMPARE(renderer.defaultSize().width(), renderer.defaultSize().height());

    const QImage image = render(path, px);
    const int covered = opaquePixels(image);
    // Drawn, not empty, and not a full opaque block: the corners stay clear.
    QVERIFY2(covered > px * px / 5, qPrintable(QString::number(covered)));
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(image.pixel(px - 1, px - 1)), 0);
}

static void verifyPairwiseDifferent(const QStringList& paths) {
    QList<QImage> images;
    for (const auto& path : paths)
        images << render(path, 16);
    for (qsizetype a = 0; a < images.size(); ++a)
        for (qsizetype b = a + 1; b < images.size(); ++b)
            QVERIFY2(images[a] != images[b], qPrintable(paths[a] + " looks like " + paths[b]));
}

void TestPictures::trayPicturesDifferAtSmallSize() {
    verifyPairwiseDifferent(trayPictures);
}

void TestPictures::treePicturesDifferAtSmallSize() {
    // The key is not used by the tree and may share the tray's picture.
    QStringList used = treePictures;
    used.removeAll(":/icons/tree-key.svg");
    verifyPairwiseDifferent(used);
}

void TestPictures::loadingAnimationLoops() {
    QVERIFY2(QImageReader::supportedImageFormats().contains("gif"), "Qt's GIF reader is missing");
    QMovie movie(QStringLiteral(LOADING_GIF));
    QVERIFY(movie.isValid());
    QVERIFY(movie.frameCount() >= 24);
    QCOMPARE(movie.loopCount(), -1); // for ever

    // The file's own delays: the movie's are shortened by the time a frame took to read, which
    // on a busy machine can eat them whole.
    QImageReader reader(QStringLiteral(LOADING_GIF));
    for (int i = 0; i < movie.frameCount(); ++i) {
        QVERIFY(!reader.read().isNull());
        QVERIFY2(reader.nextImageDelay() >= 40 && reader.nextImageDelay() <= 60,
                 qPrintable(QString::number(reader.nextImageDelay())));
    }
    QImage previous;
    for (int i = 0; i < movie.frameCount(); ++i) {
        QVERIFY(movie.jumpToFrame(i));
        const QImage frame = movie.currentImage();
        QCOMPARE(frame.size(), QSize(48, 48));
        QCOMPARE(qAlpha(frame.pixel(0, 0)), 0); // transparent background
        QVERIFY(opaquePixels(frame) > 0);
        QVERIFY2(frame != previous, "a frame repeats the one before it");
        previous = frame;
    }
}

// The build draws the program's picture ahead; a stale or wrongly drawn file would show in every
// window's title bar.
void TestPictures::appPictureIsTheDrawingAtEachSize() {
    const QIcon drawn = quenwick::pictures::appPicture();
    const QList<QSize> sizes = drawn.availableSizes();
    QVERIFY(sizes.contains(QSize(16, 16)));
    QVERIFY(sizes.contains(QSize(48, 48)));
    for (const QSize& size : sizes) {
        QCOMPARE(size.width(), size.height());
        const QImage got = drawn.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage want = render(QString::fromLatin1(quenwick::pictures::app), size.width());
        QCOMPARE(got.size(), want.size());
        int worst = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                const QRgb a = got.pixel(x, y);
                const QRgb b = want.pixel(x, y);
                for (const int d :
                     {qRed(a) - qRed(b), qGreen(a) - qGreen(b), qBlue(a) - qBlue(b), qAlpha(a) - qAlpha(b)})
                    worst = std::max(worst, std::abs(d));
            }
        // The file keeps colours unpremultiplied: a step of rounding at soft edges, no more.
        QVERIFY2(worst <= 2, qPrintable(QStringLiteral("%1 px: %2").arg(size.width()).arg(worst)));
    }
}

QTEST_MAIN(TestPictures)
#include "tst_pictures.moc"
