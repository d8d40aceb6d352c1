#pragma once

#include <QLocale>
#include <QString>

namespace quenwick::update {

// A byte count in KB: divided by 1024, rounded to two decimals (a tie goes to the even digit),
// written in the shortest form without trailing zeros, with the locale's decimal separator and no
// grouping. 1536 gives "1.5", 10240 gives "10".
QString kilobytesText(qint64 bytes, const QLocale& locale = QLocale());

// The download's size text, "( 1.5 KB /10 KB )" for 1536 of 10240 bytes.
QString downloadSizeText(qint64 received, qint64 total, const QLocale& locale = QLocale());

// received / total as a whole percentage, a tie going to the even number; received is taken
// within 0..total. total must be above 0.
int downloadPercent(qint64 received, qint64 total);

} // namespace quenwick::update
