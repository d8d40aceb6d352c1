#include "updater/core/ProgressText.h"

#include <algorithm>
#include <limits>

namespace quenwick::update {

namespace {

// whole + numerator / denominator rounded to a whole number, a tie going to the even one; all >= 0,
// denominator > 0.
qint64 roundHalfEven(qint64 numerator, qint64 denominator, qint64 whole = 0) {
    qint64 quotient = whole + numerator / denominator;
    const qint64 twiceRemainder = 2 * (numerator % denominator);
    if (twiceRemainder > denominator || (twiceRemainder == denominator && quotient % 2 != 0))
        ++quotient;
    return quotient;
}

} // namespace

QString kilobytesText(qint64 bytes, const QLocale& locale) {
    bytes = std::max<qint64>(bytes, 0);
    // Hundredths of a KB are bytes * 100 / 1024 = bytes * 25 / 256; split off whole 256-byte
    // blocks first so no byte count can overflow.
    const qint64 blocks = bytes / 256;
    const qint64 rest = bytes % 256;
    const qint64 hundredths = roundHalfEven(rest * 25, 256, blocks * 25);
    QString text = QString::number(hundredths / 100);
    int fraction = static_cast<int>(hundredths % 100);
    if (fraction != 0) {
        QString digits = QStringLiteral("%1").arg(fraction, 2, 10, QLatin1Char('0'));
        if (digits.endsWith(u'0'))
            digits.chop(1);
        text += locale.decimalPoint() + digits;
    }
    return text;
}

QString downloadSizeText(qint64 received, qint64 total, const QLocale& locale) {
    return QStringLiteral("( ") + kilobytesText(received, locale) + QStringLiteral(" KB /") +
           kilobytesText(total, locale) + QStringLiteral(" KB )");
}

int downloadPercent(qint64 received, qint64 total) {
    if (total <= 0)
        return 0;
    received = std::clamp<qint64>(received, 0, total);
    // received * 100 could overflow only for totals beyond any download; scale both down then.
    while (received > std::numeric_limits<qint64>::max() / 100) {
        received /= 2;
        total /= 2;
    }
    return static_cast<int>(roundHalfEven(received * 100, total));
}

} // namespace quenwick::update
