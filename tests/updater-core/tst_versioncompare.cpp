/*
 * Checks version comparison and text splitting against literal inputs, with no GUI. Qt Test runs a
 * slot once for each row of the _data slot that shares its name, so a new case needs just another
 * row. The offersNewer rows are all measured against version 1.0, while compares() looks at the
 * order of two texts directly.
 */
#include "common/VersionCompare.h"

#include <QTest>

using namespace quenwick;

class TestVersionCompare : public QObject {
    Q_OBJECT

private slots:
    void offersNewer_data() {
        QTest::addColumn<QString>("firstLines");
        QTest::addColumn<bool>("newer");
        QTest::newRow("1.1") << "1.1" << true;
        QTest::newRow("1.0") << "1.0" << false;
        QTest::newRow("2.0") << "2.0" << true;
        QTest::newRow("0.9") << "0.9" << false;
        QTest::newRow("10.0") << "10.0" << true;
        QTest::newRow("third part ignored") << "1.0.5" << false;
        QTest::newRow("blank starts a third part") << "1.2 beta" << true;
        QTest::newRow("no minor part") << "2" << false;
        QTest::newRow("minor not a number") << "1.x" << false;
        QTest::newRow("empty") << "" << false;
        // The second line alone would be newer, so a false result shows that reading stopped at
        // the line break.
        QTest::newRow("only the first line, CR LF") << "1.0\r\n2.0" << false;
        QTest::newRow("only the first line, CR") << "1.1\r1.0" << true;
        QTest::newRow("only the first line, LF") << "0.1\n9.9" << false;
        QTest::newRow("quoted parts") << "\"1\".\"3\"" << true;
        QTest::newRow("blanks around") << "  1 . 4  " << true;
        QTest::newRow("empty minor") << "2." << false;
        QTest::newRow("empty major") << ".5" << false;
        QTest::newRow("negative minor") << "1.-1" << false;
        QTest::newRow("hexadecimal is no number") << "0x2.0" << false;
        QTest::newRow("too large") << "99999999999.0" << false;
        QTest::newRow("tab separates") << "1\t2" << true;
    }

    void offersNewer() {
        QFETCH(QString, firstLines);
        QFETCH(bool, newer);
        QCOMPARE(isNewerVersion(firstLines, VersionNumber{1, 0}), newer);
    }

    void splits_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("parts");
        QTest::newRow("two") << "1.1" << QStringList{"1", "1"};
        QTest::newRow("blank and control characters") << "1.2 beta\t3" << QStringList{"1", "2", "beta", "3"};
        QTest::newRow("empty between delimiters") << "1..2" << QStringList{"1", "", "2"};
        QTest::newRow("delimiter at the end") << "1." << QStringList{"1", ""};
        QTest::newRow("quoted dot and blank") << "\"a.b c\".d" << QStringList{"a.b c", "d"};
        QTest::newRow("doubled quote") << "\"say \"\"hi\"\"\"" << QStringList{"say \"hi\""};
        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("blanks only") << "   " << QStringList{};
    }

    void splits() {
        QFETCH(QString, text);
        QFETCH(QStringList, parts);
        // Starts with an old entry so that a SplitString() that appended would fail; the empty and
        // blanks-only rows expect the list to be emptied too.
        QStringList list{"stale"};
        SplitString(u'.', text, list);
        QCOMPARE(list, parts);
    }

    void compares() {
        QCOMPARE(compareVersions(u"1.1", u"1.0"), 1);
        QCOMPARE(compareVersions(u"1.0.7", u"1.0"), 0);
        QCOMPARE(compareVersions(u"1.9", u"2.0"), -1);
        // Parts compare as numbers: 10 is above 9, although as text "1.10" sorts before "1.9".
        QCOMPARE(compareVersions(u"1.10", u"1.9"), 1);
        // A text without a minor part has no order at all, which is kept apart from the 0 of equal
        // versions.
        QCOMPARE(compareVersions(u"1", u"1.0"), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestVersionCompare)
#include "tst_versioncompare.moc"
