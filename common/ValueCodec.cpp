/*
 * Converts between stored text and the values of settings: integers, booleans, times of day and
 * encoded credentials. The number parsers report unreadable text as nullopt, whereas the time
 * parser throws. The credential encoder and decoder share one symbol table, and the reverse table
 * is built from it at compile time, so the two directions cannot drift apart.
 */
#include "common/ValueCodec.h"

#include "common/Error.h"

#include <array>

namespace quenwick {

namespace {

// The program's own order; changing it makes every stored credential unreadable.
constexpr char alphabet[] = "Hj2bm8d5VvW9JGQYnpr1gXuyiNecBTwqKUtf64LRxo7-AZCIzEPlMahksFO3S0_D";
// 64 symbols and the terminating NUL: a symbol lost or added in an edit stops the build.
static_assert(sizeof(alphabet) == 65);

constexpr std::array<qint8, 256> makeReverse() {
    std::array<qint8, 256> r{};
    for (auto& v : r)
        v = -1;
    // Bytes outside the alphabet keep -1, which DecodeText takes as the end. The cast to unsigned
    // char matters where char is signed, as a byte above 127 would give a negative index.
    for (int i = 0; i < 64; ++i)
        r[static_cast<unsigned char>(alphabet[i])] = static_cast<qint8>(i);
    return r;
}
constexpr std::array<qint8, 256> reverseAlphabet = makeReverse();

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<qint32> parseInteger(QByteArrayView text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < text.size() && text[i] == '$') {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    if (i >= text.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const int digit = hex ? hexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
        if (digit < 0)
            return std::nullopt;
        value = value * (hex ? 16 : 10) + digit;
        // Checked after each digit, so value stays far below the limit of qint64 however long the
        // text is. The bound is wider than qint32 to let hexadecimal use all 32 bits.
        if (value > 0xFFFFFFFFLL)
            return std::nullopt;
    }
    if (hex) {
        // Hexadecimal names the 32-bit pattern: $FFFFFFFF is -1.
        const auto pattern = static_cast<quint32>(value);
        const auto signedValue = static_cast<qint32>(pattern);
        // Negated as unsigned, where wrapping is defined: "-$10" gives -16 and "-$FFFFFFFF" gives
        // 1.
        return negative ? static_cast<qint32>(0u - pattern) : signedValue;
    }
    if (negative)
        value = -value;
    // Tested after the sign is applied, so "-2147483648" is accepted and "2147483648" is not.
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return static_cast<qint32>(value);
}

// Words are not understood: "true" gives nullopt, "-1" gives true and "0x0" gives false.
std::optional<bool> parseBoolean(QByteArrayView text) {
    const auto v = parseInteger(text);
    if (!v)
        return std::nullopt;
    return *v != 0;
}

namespace {
// One or two digits at pos; -1 when there are none.
int twoDigits(const QString& text, qsizetype& pos) {
    int value = -1;
    // isDigit() also accepts digits of other scripts, for which subtracting '0' would give
    // nonsense; the limit of 128 leaves ASCII only.
    for (int n = 0; n < 2 && pos < text.size() && text[pos].isDigit() && text[pos].unicode() < 128;
         ++n, ++pos)
        value = (value < 0 ? 0 : value * 10) + (text[pos].unicode() - '0');
    return value;
}
} // namespace

QTime parseTimeOfDay(const QString& text) {
    const QString t = text.trimmed();
    qsizetype pos = 0;
    const int h = twoDigits(t, pos);
    // The position moves on even if the character is no colon; m then becomes -1 and the text is
    // refused.
    const bool colon1 = pos < t.size() && t[pos++] == u':';
    const int m = colon1 ? twoDigits(t, pos) : -1;
    int s = 0;
    // Seconds may be absent and count as 0, but once anything follows the minutes it must be a
    // colon and digits: "12:30:" is refused, "7:5" is 07:05.
    if (m >= 0 && pos < t.size()) {
        const bool colon2 = t[pos++] == u':';
        s = colon2 ? twoDigits(t, pos) : -1;
    }
    if (h >= 0 && m >= 0 && s >= 0 && pos == t.size()) {
        // QTime checks the ranges, so "24:00" and "12:60" fail here.
        const QTime time(h, m, s);
        if (time.isValid())
            return time;
    }
    throw Error(QStringLiteral("'%1' is not a valid time").arg(text));
}

QString formatTimeOfDay(const QTime& time) {
    return time.toString(QStringLiteral("hh:mm"));
}

QByteArray EncodeText(QByteArrayView text) {
    QByteArray out;
    // Four symbols for three bytes, rounded up: 1 byte needs 2 symbols, 2 need 3, and 3 need 4.
    out.reserve((text.size() * 4 + 2) / 3);
    quint32 acc = 0;
    int bits = 0;
    for (char ch : text) {
        acc = (acc << 8) | static_cast<unsigned char>(ch);
        bits += 8;
        // The byte 65 gives group 16 and leaves the bits 01; the step after the loop pads them
        // with zeros to 16 again, so two symbols come out.
        while (bits >= 6) {
            bits -= 6;
            out.append(alphabet[(acc >> bits) & 63]);
            acc &= (1u << bits) - 1;
        }
    }
    if (bits > 0)
        out.append(alphabet[(acc << (6 - bits)) & 63]);
    return out;
}

QByteArray DecodeText(QByteArrayView text) {
    QByteArray out;
    out.reserve(text.size() * 3 / 4);
    quint32 acc = 0;
    int bits = 0;
    for (char ch : text) {
        const int pos = reverseAlphabet[static_cast<unsigned char>(ch)];
        if (pos < 0)
            break;
        acc = (acc << 6) | static_cast<quint32>(pos);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.append(static_cast<char>((acc >> bits) & 0xFF));
            acc &= (1u << bits) - 1;
        }
    }
    // Fewer than 8 leftover bits are the encoder's padding and are dropped; a single symbol
    // therefore decodes to nothing.
    return out;
}

QByteArrayView encodingAlphabet() {
    // The explicit length leaves out the terminating NUL.
    return QByteArrayView(alphabet, 64);
}

} // namespace quenwick
