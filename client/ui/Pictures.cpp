#include "client/ui/Pictures.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <cmath>

namespace quenwick::pictures {

QIcon appPicture() {
    QIcon fixed;
    const QDir drawn(QString::fromLatin1(appDrawn));
    for (const QString& name : drawn.entryList(QDir::Files)) {
        // Square, row by row, premultiplied R, G, B, A bytes.
        QFile file(drawn.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        const auto side = int(std::lround(std::sqrt(double(bytes.size() / 4))));
        if (side <= 0 || qsizetype(side) * side * 4 != bytes.size())
            continue;
        const QImage image(reinterpret_cast<const uchar*>(bytes.constData()), side, side, side * 4,
                           QImage::Format_RGBA8888_Premultiplied);
        // fromImage copies the pixels before `bytes` goes.
        fixed.addPixmap(QPixmap::fromImage(image));
    }
    return fixed;
}

} // namespace quenwick::pictures
