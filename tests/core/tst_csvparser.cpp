/*
 * Checks how delimited text is cut into fields and how a file is cut into records. One group of
 * tests hands single lines to SplitCsvLine, which needs no file. The other writes bytes to a
 * temporary file, opens it with a TznlCsvParser and calls Next until it returns false, reading
 * Line and Fields after each successful call. Failures surface as a thrown Error, whose message is
 * checked for the path and, for overlong lines, the line number.
 */
#include "client/core/znlCsvParser.h"
#include "common/Error.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quenwick;

namespace {

// Decodes each field as UTF-8, so an invalid byte becomes the replacement character. Expected
// values written as narrow literals go through the same decoding, which keeps the two sides
// comparable.
QStringList toList(const std::vector<std::string>& fields) {
    QStringList out;
    for (const std::string& f : fields)
        out << QString::fromStdString(f);
    return out;
}

// The file name is fixed, so a second call with the same directory overwrites the first file. Read
// the earlier content before writing again.
QString writeFile(const QTemporaryDir& dir, const QByteArray& bytes) {
    const QString path = dir.filePath(QStringLiteral("rec.dat"));
    QFile f(path);
    // Opened without the Text flag, so LF and CR LF reach the disk exactly as the row spells them
    // on any platform. QVERIFY cannot be used here because it returns without a value; qFatal ends
    // the run instead.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write the test file");
    return path;
}

// Every record of a file as "line=>field|field".
QStringList readAll(const QString& path, char delimiter, bool skipHeader = false) {
    TznlCsvParser reader;
    reader.Delimiter = delimiter;
    reader.SkipHeader = skipHeader;
    reader.Open(path);
    QStringList records;
    // Line and Fields belong to the current record and change with the next call, so they are
    // copied out at once. A record without fields and one with a single empty field both print
    // nothing after "=>"; the split rows tell those two apart.
    while (reader.Next())
        records << QString::fromStdString(reader.Line) + "=>" + toList(reader.Fields).join('|');
    return records;
}

} // namespace

// Qt Test runs each slot once per row of the _data slot that bears its name, so column names and
// types there must match the QFETCH calls.
class CsvParserTest : public QObject {
    Q_OBJECT
private slots:
    void split_data();
    void split();
    void splitAppends();
    void records_data();
    void records();
    void nextAfterEndStaysAtEnd();
    void skipHeader();
    void format_data();
    void format();
    void openFailureNamesFile();
    void lineLimit_data();
    void lineLimit();
};

void CsvParserTest::split_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QStringList>("fields");
    QTest::newRow("plain") << QByteArray("a;b;z") << QStringList{"a", "b", "z"};
    QTest::newRow("empty middle") << QByteArray("a;;z") << QStringList{"a", "", "z"};
    QTest::newRow("leading delimiter") << QByteArray(";a") << QStringList{"", "a"};
    QTest::newRow("trailing delimiter") << QByteArray("a;") << QStringList{"a", ""};
    QTest::newRow("delimiter alone") << QByteArray(";") << QStringList{"", ""};
    // No characters means no field at all, whereas a lone delimiter separates two empty ones and a
    // pair of quotes makes one.
    QTest::newRow("empty line") << QByteArray("") << QStringList{};
    QTest::newRow("quoted delimiter") << QByteArray("\"a;b\";z") << QStringList{"a;b", "z"};
    QTest::newRow("quoted then trailing") << QByteArray("\"a;b\";") << QStringList{"a;b", ""};
    QTest::newRow("doubled quotes") << QByteArray("\"say \"\"hi\"\"\"") << QStringList{"say \"hi\""};
    QTest::newRow("empty quoted") << QByteArray("\"\"") << QStringList{""};
    // A quote opens a quoted field only as the field's first character. Later, or after a blank as
    // in the next row, it is ordinary text.
    QTest::newRow("quote inside plain") << QByteArray("ab\"z;d") << QStringList{"ab\"z", "d"};
    QTest::newRow("blank before quote") << QByteArray(" \"a\";b") << QStringList{" \"a\"", "b"};
    // A quoted field still open when the line ends is dropped, while the fields before it stay.
    QTest::newRow("open quote at end") << QByteArray("x;\"abc") << QStringList{"x"};
    // After a closing quote, anything but a delimiter or the line's end is discarded without
    // ending the field. Here x, the delimiter and y are all swallowed, and the field is lost as
    // unclosed.
    QTest::newRow("junk after quote to end") << QByteArray("\"ab\"x;y") << QStringList{};
    // The x is discarded, then the next quote counts as the second of a doubled pair: ab, a
    // literal quote, then cd up to the real closing quote.
    QTest::newRow("junk then quote") << QByteArray("\"ab\"x\"cd\"") << QStringList{"ab\"cd"};
    // Beyond the documented examples: the corners of the state machine.
    QTest::newRow("blanks kept") << QByteArray(" a ; b ") << QStringList{" a ", " b "};
    QTest::newRow("lone quote") << QByteArray("\"") << QStringList{};
    QTest::newRow("quote last after delimiter") << QByteArray("a;\"") << QStringList{"a"};
    QTest::newRow("quoted, delimiter last") << QByteArray("\"a\";") << QStringList{"a", ""};
    QTest::newRow("single char") << QByteArray("x") << QStringList{"x"};
    QTest::newRow("high bytes kept") << QByteArray("\xc3\xa9;\xff") << QStringList{"\xc3\xa9", "\xff"};
}

void CsvParserTest::split() {
    QFETCH(QByteArray, line);
    QFETCH(QStringList, fields);
    std::vector<std::string> list;
    SplitCsvLine(line.toStdString(), list, ';');
    QCOMPARE(toList(list), fields);
}

// The splitter adds to the list without clearing it, so a caller that reuses a vector must empty
// it between lines.
void CsvParserTest::splitAppends() {
    std::vector<std::string> list{"kept"};
    SplitCsvLine("a;b", list, ';');
    QCOMPARE(toList(list), (QStringList{"kept", "a", "b"}));
}

void CsvParserTest::records_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("records");
    QTest::newRow("zero bytes") << QByteArray() << QStringList{};
    QTest::newRow("no final line end") << QByteArray("a;b") << QStringList{"a;b=>a|b"};
    QTest::newRow("final line end adds nothing") << QByteArray("a;b\n") << QStringList{"a;b=>a|b"};
    QTest::newRow("LF") << QByteArray("a\nb;c\n") << QStringList{"a=>a", "b;c=>b|c"};
    QTest::newRow("CR LF") << QByteArray("a\r\nb;c\r\n") << QStringList{"a=>a", "b;c=>b|c"};
    // CR is removed wherever it stands and does not end a line, so "a" and "b" join into one
    // field.
    QTest::newRow("lone CR dropped") << QByteArray("a\rb;c\r\nd") << QStringList{"ab;c=>ab|c", "d=>d"};
    QTest::newRow("CR CR LF") << QByteArray("a\r\r\nb") << QStringList{"a=>a", "b=>b"};
    QTest::newRow("CR at the end") << QByteArray("a\r") << QStringList{"a=>a"};
    // The dropped CR still counts as content: one empty record results, where a file of zero bytes
    // gives none.
    QTest::newRow("CR alone") << QByteArray("\r") << QStringList{"=>"};
    QTest::newRow("empty line between") << QByteArray("a\n\nb") << QStringList{"a=>a", "=>", "b=>b"};
    QTest::newRow("empty line at end") << QByteArray("a\n\n") << QStringList{"a=>a", "=>"};
    // Text before the Ctrl-Z still forms a record, here "b"; the rest of that line and the line
    // after it are ignored.
    QTest::newRow("Ctrl-Z ends the file") << QByteArray("a\nb\x1a;c\nd") << QStringList{"a=>a", "b=>b"};
    // The literal is split because a hex escape takes as many hex digits as follow, and "a" is
    // one.
    QTest::newRow("Ctrl-Z first") << QByteArray("\x1a"
                                                "a")
                                  << QStringList{};
    QTest::newRow("Ctrl-Z after line end") << QByteArray("a\n\x1a\n") << QStringList{"a=>a"};
    // The explicit length is needed, since the constructor would otherwise stop at the NUL and
    // give just "a".
    QTest::newRow("NUL is a byte") << QByteArray("a\0b", 3)
                                   << QStringList{QString("a") + QChar(0) + "b=>a" + QChar(0) + "b"};
    // Lines are cut before quotes are looked at. The first half is an unclosed quoted field and
    // yields nothing; in the second the quote is not first and stays as text.
    QTest::newRow("quote spans no lines") << QByteArray("\"a\nb\"") << QStringList{"\"a=>", "b\"=>b\""};
    // Longer than the reader's buffer, so a CR LF pair straddles a refill.
    QTest::newRow("long line") << QByteArray(65535, 'x') + "\r\ny"
                               << QStringList{QString(65535, 'x') + "=>" + QString(65535, 'x'), "y=>y"};
}

void CsvParserTest::records() {
    QFETCH(QByteArray, content);
    QFETCH(QStringList, records);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QCOMPARE(readAll(writeFile(dir, content), ';'), records);
}

void CsvParserTest::nextAfterEndStaysAtEnd() {
    QTemporaryDir dir;
    TznlCsvParser reader;
    reader.Delimiter = ';';
    reader.Open(writeFile(dir, "a;b\n"));
    QVERIFY(reader.IsOpen);
    QVERIFY(reader.Next());
    QVERIFY(!reader.Next());
    QVERIFY(!reader.Next());
    // Reaching the end empties Fields but leaves Line alone, so the return value of Next is what
    // marks the end, not the text.
    QVERIFY(reader.Fields.empty());
    QCOMPARE(reader.Line, std::string("a;b")); // keeps the last record's text
    reader.Close();
    QVERIFY(!reader.IsOpen);
    reader.Close(); // closing twice is harmless
}

void CsvParserTest::skipHeader() {
    QTemporaryDir dir;
    const QString oneLine = writeFile(dir, "id;label\n");
    // A file holding just the header gives no records, and an empty file, below, is no error
    // either.
    QCOMPARE(readAll(oneLine, ';', true), QStringList{});
    QCOMPARE(readAll(oneLine, ';', false), QStringList{"id;label=>id|label"});
    QCOMPARE(readAll(writeFile(dir, "h\na\n"), ';', true), QStringList{"a=>a"});
    QCOMPARE(readAll(writeFile(dir, ""), ';', true), QStringList{});
}

void CsvParserTest::format_data() {
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("format");
    QTest::addColumn<char>("delimiter");
    // Each row starts from a format that makes the result telling: 0 must change a tab back to a
    // comma, while 2 and 255 must leave whichever delimiter was set before.
    QTest::newRow("0 comma") << 1 << 0 << ',';
    QTest::newRow("1 tab") << 0 << 1 << '\t';
    QTest::newRow("2 keeps comma") << 0 << 2 << ',';
    QTest::newRow("2 keeps tab") << 1 << 2 << '\t';
    QTest::newRow("255 keeps tab") << 1 << 255 << '\t';
}

void CsvParserTest::format() {
    QFETCH(int, before);
    QFETCH(int, format);
    QFETCH(char, delimiter);
    TznlCsvParser reader;
    QCOMPARE(reader.Delimiter, ',');
    QCOMPARE(reader.Format, std::uint8_t(0));
    reader.SetFormat(std::uint8_t(before));
    reader.SetFormat(std::uint8_t(format));
    // The number is stored even when it leaves the delimiter unchanged.
    QCOMPARE(reader.Format, std::uint8_t(format));
    QCOMPARE(reader.Delimiter, delimiter);
}

void CsvParserTest::openFailureNamesFile() {
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.dat"));
    TznlCsvParser reader;
    try {
        reader.Open(missing);
        QFAIL("opening a missing file succeeded");
    } catch (const Error& e) {
        QVERIFY2(e.message().contains(missing), qPrintable(e.message()));
    }
    QVERIFY(!reader.IsOpen);
    // Reading without an open file throws instead of returning false, so it cannot be mistaken for
    // an empty file.
    QVERIFY_THROWS_EXCEPTION(Error, reader.Next());
}

void CsvParserTest::lineLimit_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("records");     // read before the end or the failure
    QTest::addColumn<int>("failingLine"); // 0: no failure

    // Sizes derive from the parser's own constant, so the rows move with it; the "64 KiB" text
    // checked in lineLimit does not.
    constexpr int limit = int(csv::MaxLineBytes);
    const QByteArray over(limit + 1, 'x');
    QTest::newRow("just under the limit") << "a\n" + QByteArray(limit - 1, 'x') + "\nb" << 3 << 0;
    QTest::newRow("at the limit") << "a\n" + QByteArray(limit, 'x') << 2 << 0;
    QTest::newRow("line ends do not count") << QByteArray(limit, 'x') + "\r\n" << 1 << 0;
    QTest::newRow("dropped CRs do not count") << QByteArray(limit, 'x') + "\r\r\ny" << 2 << 0;
    QTest::newRow("one byte over") << "a\nb\n" + over + "\nc\n" << 2 << 3;
    QTest::newRow("over on the first line") << over << 0 << 1;
    QTest::newRow("endless line") << QByteArray(4 * 1024 * 1024, 'x') << 0 << 1;
    QTest::newRow("over after a Ctrl-Z is never read") << "a\n\x1a" + over << 1 << 0;
}

void CsvParserTest::lineLimit() {
    QFETCH(QByteArray, content);
    QFETCH(int, records);
    QFETCH(int, failingLine);
    QTemporaryDir dir;
    const QString path = writeFile(dir, content);
    TznlCsvParser reader;
    reader.Delimiter = ';';
    reader.Open(path);
    int read = 0;
    try {
        while (reader.Next()) {
            QVERIFY(reader.Line.size() <= csv::MaxLineBytes);
            ++read;
        }
        // Reached when the file ended without an error, so a row that expects a failure is caught
        // here.
        QCOMPARE(failingLine, 0);
    } catch (const Error& e) {
        QVERIFY2(failingLine > 0, qPrintable(e.message()));
        QVERIFY2(e.message().startsWith(QStringLiteral("Line %1 of").arg(failingLine)),
                 qPrintable(e.message()));
        QVERIFY2(e.message().contains(QLatin1String("longer than 64 KiB")), qPrintable(e.message()));
        QVERIFY2(e.message().contains(path), qPrintable(e.message()));
    }
    // Checked on both paths: records ahead of an overlong line must have been delivered before the
    // error.
    QCOMPARE(read, records);
}

// The moc output is included below because the Q_OBJECT class is defined in this source file
// rather than in a header.
QTEST_GUILESS_MAIN(CsvParserTest)
#include "tst_csvparser.moc"
