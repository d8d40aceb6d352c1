#include "client/core/MainWindowTitle.h"

#include "client/core/Texts.h"

namespace quenwick {

namespace {
// As long as the tray's own hint may be.
constexpr qsizetype maxTitleHint = 127;
} // namespace

QString mainWindowTitle(bool trayHost, const QString& hint) {
    const QString line = hint.simplified();
    if (trayHost || line.isEmpty())
        return texts::mainCaption();
    return QString::fromUtf8(texts::titleWithHint)
        .arg(line.left(maxTitleHint), QLatin1String(texts::applicationTitle));
}

} // namespace quenwick
