#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QTime>
#include <optional>

namespace quenwick {

// Settings' integers: decimal with an optional sign, or hexadecimal after "0x", "0X" or "$";
// 32-bit signed range. Anything else is nullopt (the caller's default applies).
std::optional<qint32> parseInteger(QByteArrayView text);

// Any readable non-zero integer is true.
std::optional<bool> parseBoolean(QByteArrayView text);

// Hours, ':', minutes and optional ':' seconds. Throws quenwick::Error "'%s' is not a valid time".
QTime parseTimeOfDay(const QString& text);
// "hh:nn": two-digit hour and minute, seconds dropped.
QString formatTimeOfDay(const QTime& time);

// Reversible credential encoding: Base64 grouping over the program's own 64-symbol alphabet,
// no padding. Decoding stops at the first character outside the alphabet.
QByteArray EncodeText(QByteArrayView text);
QByteArray DecodeText(QByteArrayView text);

// The 64 symbols, in order.
QByteArrayView encodingAlphabet();

} // namespace quenwick
