// Draws a scalable picture at fixed sizes at build time, so the program shows a ready bitmap
// instead of drawing the picture when it starts: Qt draws large anti-aliased shapes through its
// thread pool, whose threads and their memory stay in the program once started.
//
//   render-pictures SVG OUTPUT_FOLDER NAME SIDE...   writes OUTPUT_FOLDER/NAME-SIDE.rgba
//
// Each file holds SIDE x SIDE pixels, row by row, as premultiplied R, G, B, A bytes: read without
// any image decoder, whose code the program would otherwise load for a few icons.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QStringList>
#include <cstdio>

int main(int argc, char* argv[]) {
    // No screen is needed to draw into an image, and the build may have none.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 5) {
        std::fprintf(stderr, "usage: render-pictures SVG OUTPUT_FOLDER NAME SIDE...\n");
        return 2;
    }
    const QIcon picture(args[1]);
    if (picture.pixmap(QSize(16, 16)).isNull()) {
        std::fprintf(stderr, "render-pictures: cannot read %s\n", qPrintable(args[1]));
        return 1;
    }
    const QDir folder(args[2]);
    for (qsizetype i = 4; i < args.size(); ++i) {
        bool ok = false;
        const int side = args[i].toInt(&ok);
        if (!ok || side <= 0 || side > 1024) {
            std::fprintf(stderr, "render-pictures: not a size: %s\n", qPrintable(args[i]));
            return 2;
        }
        // Exactly what the icon would have drawn at this size in the program.
        const QImage image = picture.pixmap(QSize(side, side))
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        const QString name = folder.filePath(QStringLiteral("%1-%2.rgba").arg(args[3]).arg(side));
        QFile file(name);
        bool written = image.size() == QSize(side, side) && file.open(QIODevice::WriteOnly);
        for (int y = 0; written && y < side; ++y)
            written = file.write(reinterpret_cast<const char*>(image.constScanLine(y)), qint64(side) * 4) ==
                      qint64(side) * 4;
        if (!written || !file.flush()) {
            std::fprintf(stderr, "render-pictures: cannot write %s\n", qPrintable(name));
            return 1;
        }
    }
    return 0;
}
