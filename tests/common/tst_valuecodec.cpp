/*
 * Checks the conversions between stored text and values: integers, booleans, times of day, and
 * bytes written with an alphabet of 64 symbols. Unreadable integers and booleans come back as an
 * empty optional, an unreadable time is thrown as Error, and decoding keeps what it read before
 * the first foreign character. The encoding slots build on one another: alphabetIsUsable checks
 * the symbols themselves, the length and round-trip slots check what is made of them, and the last
 * one checks damaged input.
 */
#include "common/Error.h"
#include "common/ValueCodec.h"

#include <QSet>
#include <QTest>

using namespace quenwick;

class ValueCodecTest : public QObject {
    Q_OBJECT
private slots:
    void integer_data();
    void integer();
    void boolean_data();
    void boolean();
    void time_data();
    void time();
    void badTime_data();
    void badTime();
    void timeFormat();
    void alphabetIsUsable();
    void encodeLengths_data();
    void encodeLengths();
    void roundTripEveryByte();
    void decodeStopsAtForeignCharacter_data();
    void decodeStopsAtForeignCharacter();
};

void ValueCodecTest::integer_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("value");
    QTest::newRow("decimal") << QByteArray("15") << true << 15;
    QTest::newRow("plus sign") << QByteArray("+7") << true << 7;
    QTest::newRow("minus sign") << QByteArray("-145") << true << -145;
    QTest::newRow("0x") << QByteArray("0x2") << true << 2;
    QTest::newRow("0X") << QByteArray("0X1f") << true << 31;
    QTest::newRow("dollar") << QByteArray("$FF") << true << 255;
    // The sign comes before the prefix and applies to the hexadecimal value: $10 is 16, so the
    // result is -16.
    QTest::newRow("negative hex") << QByteArray("-$10") << true << -16;
    // Hexadecimal text may fill all 32 bits and is taken as a bit pattern, so $FFFFFFFF is -1.
    // Decimal text must fit the signed range, which is why 2147483648 is refused below, and
    // 0x100000000 needs a 33rd bit.
    QTest::newRow("hex bit pattern") << QByteArray("$FFFFFFFF") << true << -1;
    QTest::newRow("max") << QByteArray("2147483647") << true << 2147483647;
    // Written as a subtraction because 2147483648 does not fit an int, so negating that literal
    // would give a wider type than the column holds.
    QTest::newRow("min") << QByteArray("-2147483648") << true << (-2147483647 - 1);
    QTest::newRow("above max") << QByteArray("2147483648") << false << 0;
    QTest::newRow("below min") << QByteArray("-2147483649") << false << 0;
    QTest::newRow("hex too wide") << QByteArray("0x100000000") << false << 0;
    QTest::newRow("letters") << QByteArray("abc") << false << 0;
    QTest::newRow("yes") << QByteArray("yes") << false << 0;
    QTest::newRow("empty") << QByteArray("") << false << 0;
    QTest::newRow("sign alone") << QByteArray("-") << false << 0;
    QTest::newRow("prefix alone") << QByteArray("0x") << false << 0;
    QTest::newRow("trailing junk") << QByteArray("12a") << false << 0;
    QTest::newRow("decimal point") << QByteArray("1.5") << false << 0;
    QTest::newRow("inner blank") << QByteArray("1 2") << false << 0;
    // Leading zeros do not mean octal, where the digit 9 would be invalid.
    QTest::newRow("leading zeros") << QByteArray("0009") << true << 9;
}

void ValueCodecTest::integer() {
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QFETCH(int, value);
    const auto parsed = parseInteger(text);
    QCOMPARE(parsed.has_value(), valid);
    // The value column of an invalid row is only a filler, and reading an empty optional would be
    // undefined.
    if (valid)
        QCOMPARE(*parsed, value);
}

void ValueCodecTest::boolean_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("expected"); // -1 unreadable
    QTest::newRow("1") << QByteArray("1") << 1;
    QTest::newRow("0") << QByteArray("0") << 0;
    QTest::newRow("2 is true") << QByteArray("2") << 1;
    QTest::newRow("-1 is true") << QByteArray("-1") << 1;
    // Booleans follow the integer notation, prefix included: zero is false, other numbers are
    // true, and words are unreadable.
    QTest::newRow("hex zero") << QByteArray("0x0") << 0;
    QTest::newRow("yes is unreadable") << QByteArray("yes") << -1;
    QTest::newRow("true is unreadable") << QByteArray("true") << -1;
}

void ValueCodecTest::boolean() {
    QFETCH(QByteArray, text);
    QFETCH(int, expected);
    const auto parsed = parseBoolean(text);
    // Folding the optional into one int keeps "false" (0) apart from "unreadable" (-1).
    QCOMPARE(parsed.has_value() ? int(*parsed) : -1, expected);
}

void ValueCodecTest::time_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QTime>("expected");
    QTest::newRow("hh:nn") << "22:00" << QTime(22, 0);
    // A single digit is a number of its own: "7:5" is five minutes past seven, not 7:50.
    QTest::newRow("single digits") << "7:5" << QTime(7, 5);
    QTest::newRow("with seconds") << "08:30:15" << QTime(8, 30, 15);
    QTest::newRow("midnight") << "00:00" << QTime(0, 0);
    QTest::newRow("last minute") << "23:59" << QTime(23, 59);
}

void ValueCodecTest::time() {
    QFETCH(QString, text);
    QFETCH(QTime, expected);
    QCOMPARE(parseTimeOfDay(text), expected);
}

void ValueCodecTest::badTime_data() {
    QTest::addColumn<QString>("text");
    // 24:00 and 12:60 lie one past the last valid hour and minute; the others have a missing part,
    // a wrong separator, too many parts or foreign characters. The empty text gets a name so that
    // its row can be recognised in the results.
    for (const char* t : {"", "22", "24:00", "12:60", "ab:cd", "22.00", "1:2:3:4", "-1:00", "12:00 PM x"})
        QTest::newRow(*t ? t : "empty") << QString::fromLatin1(t);
}

void ValueCodecTest::badTime() {
    QFETCH(QString, text);
    try {
        parseTimeOfDay(text);
        QFAIL("no error");
    } catch (const Error& e) {
        // The message must quote the text as it was given, so an empty text yields a pair of
        // quotes with nothing between them.
        QCOMPARE(e.message(), QStringLiteral("'%1' is not a valid time").arg(text));
    }
}

void ValueCodecTest::timeFormat() {
    QCOMPARE(formatTimeOfDay(QTime(7, 5)), QStringLiteral("07:05"));
    // Seconds are cut off, not rounded, so only times on a whole minute survive formatting and
    // parsing unchanged.
    QCOMPARE(formatTimeOfDay(QTime(22, 0, 59)), QStringLiteral("22:00"));
    QCOMPARE(parseTimeOfDay(formatTimeOfDay(QTime(0, 1))), QTime(0, 1));
}

void ValueCodecTest::alphabetIsUsable() {
    const QByteArrayView a = encodingAlphabet();
    QCOMPARE(a.size(), 64);
    // A set keeps one of each symbol, so a repeated symbol would leave fewer than 64 and make
    // decoding ambiguous.
    QSet<char> seen;
    for (char c : a) {
        QVERIFY2(c > ' ' && c < 127, "printable, no blank");
        QVERIFY2(c != '"' && c != '\'' && c != '=' && c != ';' && c != '[', "survives as an INI value");
        seen.insert(c);
    }
    QCOMPARE(seen.size(), 64);
}

// Each symbol carries 6 bits and no padding is added, so the length is the bit count divided by 6
// and rounded up: 1 byte is 8 bits and takes 2 symbols, 4 bytes are 32 bits and take 6.
void ValueCodecTest::encodeLengths_data() {
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<int>("symbols");
    QTest::newRow("0 bytes") << QByteArray() << 0;
    QTest::newRow("1 byte") << QByteArray("a") << 2;
    QTest::newRow("2 bytes") << QByteArray("ab") << 3;
    QTest::newRow("3 bytes") << QByteArray("abc") << 4;
    QTest::newRow("4 bytes") << QByteArray("abcd") << 6;
    // The length is given because the second byte is zero, where a plain C string would end.
    QTest::newRow("high bytes") << QByteArray("\xff\x00\x80", 3) << 4;
}

void ValueCodecTest::encodeLengths() {
    QFETCH(QByteArray, plain);
    QFETCH(int, symbols);
    const QByteArray encoded = EncodeText(plain);
    QCOMPARE(encoded.size(), symbols);
    QCOMPARE(DecodeText(encoded), plain);
}

void ValueCodecTest::roundTripEveryByte() {
    // Every byte value in every position of a 3-byte group, and lengths 0 to 4 around it.
    for (int b = 0; b < 256; ++b) {
        // Length 3 is one full group and length 4 begins a second; together the positions make 10
        // round trips for each byte value.
        for (int len = 1; len <= 4; ++len) {
            for (int pos = 0; pos < len; ++pos) {
                QByteArray plain(len, 'x');
                plain[pos] = char(b);
                const QByteArray encoded = EncodeText(plain);
                // A symbol from outside the alphabet would end decoding early.
                for (char c : encoded)
                    QVERIFY(encodingAlphabet().contains(c));
                QCOMPARE(DecodeText(encoded), plain);
            }
        }
    }
    QCOMPARE(DecodeText(QByteArray()), QByteArray());
}

void ValueCodecTest::decodeStopsAtForeignCharacter_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QByteArray>("expected");
    // The rows cut these symbols at known places: 4 symbols are 24 bits, exactly 3 bytes, while 6
    // symbols are 36 bits, which give 4 bytes and 4 left-over bits that are dropped.
    const QByteArray six = EncodeText("abcdef"); // 8 symbols
    // This needs "!" to be outside the alphabet; if the alphabet ever gains it, the row needs
    // another character.
    QTest::newRow("after the fourth symbol") << six.left(4) + "!" + six.mid(4) << QByteArray("abc");
    QTest::newRow("at the start") << "\"" + six << QByteArray();
    QTest::newRow("blank inside") << six.left(6) + " " + six.mid(6) << QByteArray("abcd");
    QTest::newRow("padding sign") << six + "==" << QByteArray("abcdef");
}

void ValueCodecTest::decodeStopsAtForeignCharacter() {
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, expected);
    QCOMPARE(DecodeText(stored), expected);
}

QTEST_GUILESS_MAIN(ValueCodecTest)
#include "tst_valuecodec.moc"
