/*
 * Table-driven checks of the text an updater shows while downloading and of the addresses it
 * fetches a release from. Qt Test runs each `_data` slot first and then calls the slot of the same
 * name once per row, so a case is added by adding a row. The rows fix rounding, number format and
 * percent-encoding to exact results. The slots share no state and can run in any order.
 */
#include "updater/core/ProgressText.h"
#include "updater/core/ReleaseSource.h"

#include <QTest>

using namespace quenwick::update;

class TestUpdaterTexts : public QObject {
    Q_OBJECT
private slots:
    void sizeText_data();
    void sizeText();
    void percent_data();
    void percent();
    void releaseAddresses_data();
    void releaseAddresses();
};

void TestUpdaterTexts::sizeText_data() {
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");

    const QString c = QStringLiteral("C");
    QTest::newRow("example") << qint64(1536) << qint64(10240) << c << "( 1.5 KB /10 KB )";
    // One byte is 0.00098 KB, which rounds to 0.00 and is written as a bare 0.
    QTest::newRow("nothing yet") << qint64(0) << qint64(1) << c << "( 0 KB /0 KB )";
    QTest::newRow("two decimals") << qint64(1200) << qint64(2000) << c << "( 1.17 KB /1.95 KB )";
    // 1126 / 1024 is 1.0996, so two decimals give 1.10 and the last zero goes.
    QTest::newRow("trailing zero dropped") << qint64(1126) << qint64(1126) << c << "( 1.1 KB /1.1 KB )";
    QTest::newRow("rounds up to whole") << qint64(1023) << qint64(1535) << c << "( 1 KB /1.5 KB )";
    // 5 bytes are 0.0049 KB and round down to nothing; 10 bytes are 0.0098 KB and round up to
    // 0.01.
    QTest::newRow("below half a hundredth") << qint64(5) << qint64(10) << c << "( 0 KB /0.01 KB )";
    // 128 bytes are 0.125 KB, 384 bytes 0.375 KB, 1152 bytes 1.125 KB: ties go to the even digit.
    QTest::newRow("tie down") << qint64(128) << qint64(1152) << c << "( 0.12 KB /1.12 KB )";
    QTest::newRow("tie up") << qint64(384) << qint64(640) << c << "( 0.38 KB /0.62 KB )";
    // 1024.125 and 1024.375 are exact in binary, so these are true ties even with a large whole
    // part.
    QTest::newRow("tie on a large count")
        << qint64(1048576 + 128) << qint64(1048576 + 384) << c << "( 1024.12 KB /1024.38 KB )";
    QTest::newRow("no grouping") << qint64(1048576) << qint64(536870912) << c << "( 1024 KB /524288 KB )";
    QTest::newRow("comma locale") << qint64(1536) << qint64(1126) << QStringLiteral("de_DE")
                                  << "( 1,5 KB /1,1 KB )";
    // German would group thousands as 1.024, so this row fails if the group separator is left on.
    // The total is 1048576 + 262144 = 1310720 bytes, or 1280 KB.
    QTest::newRow("comma locale, no grouping") << qint64(1048576) << qint64(1048576 + 1024 * 1024 / 4)
                                               << QStringLiteral("de_DE") << "( 1024 KB /1280 KB )";
}

void TestUpdaterTexts::sizeText() {
    QFETCH(qint64, received);
    QFETCH(qint64, total);
    QFETCH(QString, locale);
    QFETCH(QString, text);
    // The locale comes from the row, which keeps the result independent of the machine's own
    // settings.
    QCOMPARE(downloadSizeText(received, total, QLocale(locale)), text);
}

void TestUpdaterTexts::percent_data() {
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<int>("percent");

    QTest::newRow("example") << qint64(1536) << qint64(10240) << 15;
    QTest::newRow("none") << qint64(0) << qint64(10) << 0;
    QTest::newRow("all") << qint64(10) << qint64(10) << 100;
    QTest::newRow("rounds up") << qint64(2) << qint64(3) << 67;
    // 12.5 goes to the even 12, while 37.5 in the next row goes to the even 38.
    QTest::newRow("tie down to even") << qint64(1) << qint64(8) << 12;
    QTest::newRow("tie up to even") << qint64(3) << qint64(8) << 38;
    QTest::newRow("tie at 2.5") << qint64(5) << qint64(200) << 2;
    // 20 of 10 would be 200 percent; the result is capped at 100.
    QTest::newRow("more than announced") << qint64(20) << qint64(10) << 100;
    // Multiplying such a count by 100 before dividing would overflow a qint64.
    QTest::newRow("huge counts") << std::numeric_limits<qint64>::max() / 2
                                 << std::numeric_limits<qint64>::max() << 50;
}

void TestUpdaterTexts::percent() {
    QFETCH(qint64, received);
    QFETCH(qint64, total);
    QFETCH(int, percent);
    QCOMPARE(downloadPercent(received, total), percent);
}

void TestUpdaterTexts::releaseAddresses_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("rand");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("path"); // encoded, below the base, without ".7z"

    QTest::newRow("plain") << "1.1" << 0 << "tolvane_1.1.7z" << QByteArray("/linux/tolvane_1.1");
    QTest::newRow("unreserved kept") << "v1.1-rc_2~a" << 9999 << "tolvane_v1.1-rc_2~a.7z"
                                     << QByteArray("/linux/tolvane_v1.1-rc_2~a");
    QTest::newRow("blank") << "1.2 beta" << 42 << "tolvane_1.2 beta.7z"
                           << QByteArray("/linux/tolvane_1.2%20beta");
    // The dots stay but each slash becomes %2F, so the version remains one path segment.
    QTest::newRow("steps out of the folder")
        << "../../etc/x" << 1 << "tolvane_../../etc/x.7z" << QByteArray("/linux/tolvane_..%2F..%2Fetc%2Fx");
    QTest::newRow("backslash") << "..\\x" << 1 << "tolvane_..\\x.7z" << QByteArray("/linux/tolvane_..%5Cx");
    // Left bare, the '?' would start the query and the '#' a fragment, ahead of the real rand.
    QTest::newRow("query and fragment") << "1.1?rand=1#x" << 7 << "tolvane_1.1?rand=1#x.7z"
                                        << QByteArray("/linux/tolvane_1.1%3Frand%3D1%23x");
    // The percent sign itself is encoded as %25, so text that looks encoded is not later decoded
    // into a slash.
    QTest::newRow("percent sign") << "1.1%2F" << 7 << "tolvane_1.1%2F.7z"
                                  << QByteArray("/linux/tolvane_1.1%252F");
    QTest::newRow("non-ASCII") << QString::fromUtf8("1.1\u00fc") << 7
                               << QString::fromUtf8("tolvane_1.1\u00fc.7z")
                               << QByteArray("/linux/tolvane_1.1%C3%BC");
}

void TestUpdaterTexts::releaseAddresses() {
    QFETCH(QString, version);
    QFETCH(int, rand);
    QFETCH(QString, fileName);
    QFETCH(QByteArray, path);
    const QByteArray base = "http://127.0.0.1:8080";
    const ReleaseFiles files = releaseFiles(QString::fromLatin1(base), version, rand);
    QCOMPARE(files.fileName, fileName);
    QVERIFY(files.archive.isValid());
    // The number goes into the query of the archive address only; the signature address has none.
    QCOMPARE(files.archive.toEncoded(), base + path + ".7z?rand=" + QByteArray::number(rand));
    QCOMPARE(files.signature.toEncoded(), base + path + ".7z.minisig");
    QCOMPARE(files.archive.host(), QStringLiteral("127.0.0.1"));
}

QTEST_GUILESS_MAIN(TestUpdaterTexts)
#include "tst_updatertexts.moc"
