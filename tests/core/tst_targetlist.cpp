/*
 * Checks how the text of an answer becomes a list of targets and how that list is filtered and
 * sorted. Two readers get the same file, and the record reader is the reference: result, targets
 * and error text must agree wherever the pieces of the fast reader end. Helpers turn a reading
 * into a string list, the result first and the targets after it, so that one comparison covers it
 * all. The tests that depend on a status read their rows first, then derive the statuses from the
 * location lines, and filter or sort last.
 */
#include "client/core/StatusRequest.h"
#include "client/core/StatusSummary.h"
#include "client/core/TargetList.h"
#include "common/Error.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <string>

using namespace quenwick;

namespace {

using Reader = bool (*)(const QString&, Targets&, const ResponseLineCheck&);

// Stops a reading at a line in which CheckResponseLine finds something. It has no finder for
// answer words, unlike the check in placeFinderMissesNoAnswer(), which is measured against this
// one.
const ResponseLineCheck serviceAnswer = [](std::string_view line) {
    return CheckResponseLine(line).has_value();
};

// Passes the length along, because a view into the answer's storage need not end with a null byte.
QString text(std::string_view bytes) {
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

// "id:label:[line|line]" per target, in list order.
QStringList describe(const Targets& targets) {
    QStringList out;
    for (const TTarget* t : targets) {
        QStringList lines;
        for (const std::string_view line : t->Lines)
            lines << text(line);
        // Label and lines go in with one call, which fills both places in a single pass. With
        // separate calls, a "%3" inside a label would be taken for the place of the lines.
        out << QStringLiteral("%1:%2:[%3]").arg(t->Id).arg(text(t->Label), lines.join('|'));
    }
    return out;
}

// What a reading gives: the result or the error's text, then the targets.
QStringList outcome(Reader read, const QString& path) {
    Targets targets;
    QString result;
    // The targets are described after an error as well: rows read before the bad one stay in the
    // list, and the tests compare them too.
    try {
        result = read(path, targets, serviceAnswer) ? QStringLiteral("true") : QStringLiteral("false");
    } catch (const Error& e) {
        result = QStringLiteral("error: ") + e.message();
    }
    return QStringList{result} + describe(targets);
}

// The same for the fast reader taking the file `piece` bytes at a time.
QStringList outcomeInPieces(const QString& path, const ResponseLineCheck& check, std::size_t piece) {
    Targets targets;
    QString result;
    try {
        // The check is a parameter here, so the same function serves for serviceAnswer and for the
        // check that has a place finder.
        result = detail::readTargetsInPieces(path, targets, check, piece) ? QStringLiteral("true")
                                                                          : QStringLiteral("false");
    } catch (const Error& e) {
        result = QStringLiteral("error: ") + e.message();
    }
    return QStringList{result} + describe(targets);
}

QString writeFile(const QTemporaryDir& dir, const QByteArray& bytes) {
    // One fixed name per directory: a further call overwrites the file, so a returned path is good
    // for the latest content only.
    const QString path = dir.filePath(QStringLiteral("rec.dat"));
    QFile f(path);
    // qFatal ends the program because QVERIFY cannot be used in a function that returns a value.
    // The file is closed when f goes out of scope, so the bytes are on disk before a reader opens
    // it.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write the test file");
    return path;
}

Targets& readInto(Targets& targets, const QTemporaryDir& dir, const QByteArray& content) {
    // A false result would mean that a row of the test's own data holds an answer word, which
    // would cut the list short unnoticed.
    if (!ReadTargets(writeFile(dir, content), targets, serviceAnswer))
        qFatal("the test response was taken for a service answer");
    return targets;
}

// One row per target with the given label and a location line giving the status.
QByteArray rowsFor(const QList<QPair<QByteArray, int>>& targets) {
    // Indexed by the wanted status. Down and warning both begin with a place that is down; what
    // makes a warning is the second place, which is up.
    static const char* const states[] = {"UP", "DOWN", "DOWN", "Suspended"};
    QByteArray out;
    int id = 1;
    for (const auto& [label, status] : targets) {
        out += QByteArray::number(id) + ';' + label + ";A;x;x;" + states[status] + "\n";
        // The pair ("warn", 2) at the head of the list becomes "1;warn;A;x;x;DOWN" and
        // "1;warn;B;x;x;UP", two rows with one ID and so one target.
        if (status == StatusWarning)
            out += QByteArray::number(id) + ';' + label + ";B;x;x;UP\n";
        ++id;
    }
    return out;
}

// Has to run between reading and any filter or sort that goes by status. The list is const, but
// its elements are pointers to targets that can be changed.
void setStatuses(const Targets& targets) {
    for (TTarget* t : targets)
        t->Status = targetStatusOf(*t);
}

} // namespace

class TargetListTest : public QObject {
    Q_OBJECT
private slots:
    void read_data();
    void read();
    void readersAgreeOnSplitExamples_data();
    void readersAgreeOnSplitExamples();
    void readersAgreeAcrossBufferEdges_data();
    void readersAgreeAcrossBufferEdges();
    void placeFinderMissesNoAnswer_data();
    void placeFinderMissesNoAnswer();
    void crashInputsStayHandled();
    void openFailureNamesFile_data();
    void openFailureNamesFile();
    void targetsKeepTheirAddresses();
    void viewsFollowGrowingStorage_data();
    void viewsFollowGrowingStorage();
    void largeAnswerMemoryGoesBack();
    void filter_data();
    void filter();
    void sortByLabel_data();
    void sortByLabel();
    void sortByStatus_data();
    void sortByStatus();
    void compareByLabel_data();
    void compareByLabel();
};

void TargetListTest::read_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("expected"); // result, then targets

    QTest::newRow("empty file") << QByteArray() << QStringList{"true"};
    // Counted from 0, column 0 is the ID, 1 the label, 2 the place, 5 the state and 8 the detail.
    // The label of the first row serves for the target, and a row without a detail leaves the text
    // after the last dash empty.
    QTest::newRow("grouping and location lines")
        << QByteArray("17;Shop;Berlin;x;x;UP;x;x;fast\n17;other;Paris;x;x;DOWN\n")
        << QStringList{"true", "17:Shop:[Berlin - UP - fast|Paris - DOWN - ]"};
    // ID 5 comes back after 9 and starts a target of its own, with its own label. The last row
    // counts although no line break follows it.
    QTest::newRow("only consecutive ids group")
        << QByteArray("5;a;P;x;x;UP\n5;a;Q;x;x;UP\n9;b;P;x;x;UP\n5;c;R;x;x;DOWN")
        << QStringList{"true", "5:a:[P - UP - |Q - UP - ]", "9:b:[P - UP - ]", "5:c:[R - DOWN - ]"};
    // A carriage return is dropped wherever it stands, so "Sh\rop" becomes "Shop", not just the
    // one before a line feed.
    QTest::newRow("CR LF and a lone CR") << QByteArray("1;Sh\rop;P;x;x;UP\r\n2;b;P;x;x;UP\r\n")
                                         << QStringList{"true", "1:Shop:[P - UP - ]", "2:b:[P - UP - ]"};
    QTest::newRow("Ctrl-Z ends the response") << QByteArray("1;a;P;x;x;UP\n\x1a"
                                                            "junk")
                                              << QStringList{"true", "1:a:[P - UP - ]"};
    QTest::newRow("10 fields read column 8")
        << QByteArray("1;a;P;3;4;UP;6;7;eight;nine") << QStringList{"true", "1:a:[P - UP - eight]"};
    QTest::newRow("state word kept as written")
        << QByteArray("1;a;P;x;x;Up") << QStringList{"true", "1:a:[P - Up - ]"};
    // The outer quotes go, a doubled quote becomes one, and the semicolon in "a;b" does not split
    // the field.
    QTest::newRow("quoted fields") << QByteArray("\"1\";\"a;b\";\"P \"\"x\"\"\";x;x;\"UP\"")
                                   << QStringList{"true", "1:a;b:[P \"x\" - UP - ]"};
    QTest::newRow("non-ASCII bytes kept") << QByteArray("1;Caf\xc3\xa9;Z\xc3\xbcrich;x;x;UP")
                                          << QStringList{"true", "1:Caf\u00e9:[Z\u00fcrich - UP - ]"};

    QTest::newRow("id with blanks and sign")
        << QByteArray("  +42;a;P;x;x;UP\n -7;b;P;x;x;UP\n007;c;P;x;x;UP")
        << QStringList{"true", "42:a:[P - UP - ]", "-7:b:[P - UP - ]", "7:c:[P - UP - ]"};
    QTest::newRow("id range ends") << QByteArray("2147483647;a;P;x;x;UP\n-2147483648;b;P;x;x;UP")
                                   << QStringList{"true", "2147483647:a:[P - UP - ]",
                                                  "-2147483648:b:[P - UP - ]"};
    // What limits an ID is its value and not its length: 21 digits are fine when they come to 12.
    QTest::newRow("id many leading zeros")
        << QByteArray("000000000000000000012;a;P;x;x;UP") << QStringList{"true", "12:a:[P - UP - ]"};
    // Rows are grouped by the number, not by its text, so "07" between two rows with "7" does not
    // start a new target.
    QTest::newRow("one id written two ways groups")
        << QByteArray("7;a;P;x;x;UP\n07;b;Q;x;x;UP\n7;c;R;x;x;UP")
        << QStringList{"true", "7:a:[P - UP - |Q - UP - |R - UP - ]"};

    // Service answers, tested on the raw line, stop the reading; earlier targets stay.
    QTest::newRow("service answer first")
        << QByteArray("Error: wrong username\n1;a;P;x;x;UP") << QStringList{"false"};
    // The "key" in "Monkey" is enough to stop. Row 2 gives no target, and row 3 is not reached.
    QTest::newRow("label holding key") << QByteArray("1;a;P;x;x;UP\n2;Monkey shop;P;x;x;UP\n3;c;P;x;x;UP")
                                       << QStringList{"false", "1:a:[P - UP - ]"};
    QTest::newRow("answer word across a lone CR")
        << QByteArray("1;Mon\rkey;P;x;x;UP") << QStringList{"false"};
    // The search covers the whole line, even column 3, which is otherwise not used.
    QTest::newRow("answer word in an ignored column")
        << QByteArray("1;a;P;targets found;x;UP") << QStringList{"false"};

    const auto error = [](int line) { return QStringLiteral("error: Line %1 ").arg(line); };
    // Six fields are enough, and so are nine or more, but seven or eight mean a row that breaks
    // off before the detail in column 8.
    QTest::newRow("7 fields") << QByteArray("3;Mail;Rome;x;x;UP;x") << QStringList{error(1)};
    QTest::newRow("8 fields") << QByteArray("1;a;P;x;x;UP\n3;Mail;Rome;x;x;UP;x;x")
                              << QStringList{error(2), "1:a:[P - UP - ]"};
    QTest::newRow("5 fields") << QByteArray("3;Mail;Rome;x;x") << QStringList{error(1)};
    QTest::newRow("1 field") << QByteArray("3") << QStringList{error(1)};
    // An empty line is an error, while the line break that ends the last row does not open another
    // line.
    QTest::newRow("empty line") << QByteArray("1;a;P;x;x;UP\n\n2;b;P;x;x;UP")
                                << QStringList{error(2), "1:a:[P - UP - ]"};
    QTest::newRow("empty line from CR LF")
        << QByteArray("1;a;P;x;x;UP\r\n\r\n") << QStringList{error(2), "1:a:[P - UP - ]"};
    QTest::newRow("line of blanks") << QByteArray(" ") << QStringList{error(1)};
    QTest::newRow("id letters") << QByteArray("abc;a;P;x;x;UP") << QStringList{error(1)};
    QTest::newRow("id empty") << QByteArray(";a;P;x;x;UP") << QStringList{error(1)};
    // The id text of the row before is remembered only when short; a long one must not pass for empty.
    QTest::newRow("id empty after a long one") << QByteArray("000000000000000000012;a;P;x;x;UP\n;b;P;x;x;UP")
                                               << QStringList{error(2), "12:a:[P - UP - ]"};
    // The bad ID begins with the text of the good one before it, so a comparison with the
    // remembered ID must take in the length.
    QTest::newRow("id bad after a good one")
        << QByteArray("12;a;P;x;x;UP\n12x;a;P;x;x;UP") << QStringList{error(2), "12:a:[P - UP - ]"};
    QTest::newRow("id sign only") << QByteArray("-;a;P;x;x;UP") << QStringList{error(1)};
    QTest::newRow("id blank after sign") << QByteArray("- 5;a;P;x;x;UP") << QStringList{error(1)};
    QTest::newRow("id trailing blank") << QByteArray("5 ;a;P;x;x;UP") << QStringList{error(1)};
    QTest::newRow("id hex") << QByteArray("0x1A;a;P;x;x;UP") << QStringList{error(1)};
    QTest::newRow("id over range") << QByteArray("2147483648;a;P;x;x;UP") << QStringList{error(1)};
    QTest::newRow("id under range") << QByteArray("-2147483649;a;P;x;x;UP") << QStringList{error(1)};
    // Twenty digits exceed even 64 bits, so the value must be caught while it is being built and
    // not by a check of the finished number.
    QTest::newRow("id far over range")
        << QByteArray("99999999999999999999;a;P;x;x;UP") << QStringList{error(1)};
    // The open quote swallows the semicolons after it: column 3 becomes "x;x;UP" and the row has
    // four fields, too few.
    QTest::newRow("quote open in column 3") << QByteArray("1;a;P;\"x;x;UP") << QStringList{error(1)};
}

void TargetListTest::read() {
    QFETCH(QByteArray, content);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = writeFile(dir, content);
    for (const Reader reader : {Reader(ReadTargets), Reader(readTargetsByRecords)}) {
        const QStringList got = outcome(reader, path);
        // The targets must match exactly. The result at index 0 is checked by its beginning, since
        // the rows give just the start of an error text.
        QCOMPARE(got.mid(1), expected.mid(1));
        QVERIFY2(got.first().startsWith(expected.first()), qPrintable(got.first()));
    }
    // Same errors word for word, not just the same line, wherever the fast reader's pieces end.
    const QStringList reference = outcome(readTargetsByRecords, path);
    QCOMPARE(outcome(ReadTargets, path), reference);
    // With pieces of one byte there is an end between any two bytes, so also inside a CR LF, a
    // doubled quote or an ID. The other sizes put the ends at changing places in the rows.
    for (const std::size_t piece : {1, 2, 3, 7, 16, 17})
        QCOMPARE(outcomeInPieces(path, serviceAnswer, piece), reference);
}

void TargetListTest::readersAgreeOnSplitExamples_data() {
    QTest::addColumn<QByteArray>("line");
    // Covers separators at both ends, quotes around a separator, doubled quotes, a quote within a
    // field or after a blank, one that is not closed, and text after a closing quote.
    for (const char* line :
         {"a;b;z", "a;;z", ";a", "a;", ";", "", "\"a;b\";z", "\"a;b\";", "\"say \"\"hi\"\"\"", "\"\"",
          "ab\"z;d", " \"a\";b", "x;\"abc", "\"ab\"x;y", "\"ab\"x\"cd\""})
        QTest::newRow(line) << QByteArray(line);
}

void TargetListTest::readersAgreeOnSplitExamples() {
    QFETCH(QByteArray, line);
    QTemporaryDir dir;
    // The example as a whole line, as each column of a row, and as every column at once.
    QList<QByteArray> contents{line, line + "\r\n" + line};
    for (int column = 0; column < 9; ++column) {
        QList<QByteArray> row{"1", "a", "P", "x", "x", "UP", "x", "x", "d"};
        // An example can hold separators and so shift the columns: "a;b;z" as the label makes 11
        // fields of the long row and 8 of the short one, which is then an error for both readers.
        row[column] = line;
        contents << row.join(';') << row.mid(0, 6).join(';');
    }
    contents << QList<QByteArray>(9, line).join(';');
    // 21 files per example: two from the line itself, two for each of nine columns and one with
    // nine copies. No outcome is written down; the readers just have to agree.
    for (const QByteArray& content : contents) {
        const QString path = writeFile(dir, content);
        QCOMPARE(outcome(ReadTargets, path), outcome(readTargetsByRecords, path));
    }
}

void TargetListTest::placeFinderMissesNoAnswer_data() {
    // Rows around one line that holds an answer word somewhere, or only seems to.
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("service answer") << QByteArray("Invalid username");
    QTest::newRow("word in a label") << QByteArray("7;the key;P;x;x;UP;x;x;d");
    QTest::newRow("word in the detail") << QByteArray("7;a;P;x;x;UP;x;x;no targets found");
    QTest::newRow("word in quotes") << QByteArray("7;\"Error\";P;x;x;UP;x;x;d");
    QTest::newRow("word split by a carriage return") << QByteArray("7;a;P;x;x;UP;x;x;user\rname");
    // The line feed cuts "username" in two, so neither line holds it. The second line then begins
    // with "me", which is no ID, and the reading has to reach that error instead of stopping
    // before it.
    QTest::newRow("word cut by the line end") << QByteArray("7;a;P;x;x;UP;x;x;userna\nme;8;b;P;x;x;UP");
    QTest::newRow("word before CR LF") << QByteArray("7;a;P;x;x;UP;x;x;key\r");
    QTest::newRow("word at the very end") << QByteArray("7;a;P;x;x;UP;x;x;not specified");
    QTest::newRow("first and last letters only") << QByteArray("7;kay;P;x;x;UP;x;x;umbrellae Eaaar");
}

void TargetListTest::placeFinderMissesNoAnswer() {
    QFETCH(QByteArray, line);
    // The same test as serviceAnswer plus a function that looks for the places of answer words. If
    // it passed over one, the outcome would differ from the reference, which is read without it.
    const ResponseLineCheck withPlaces([](std::string_view l) { return CheckResponseLine(l).has_value(); },
                                       nextAnswerWordPlace);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The line after 0 to 40 rows, so it starts at every place of the finder's 16-byte blocks.
    for (int before = 0; before <= 40; ++before) {
        QByteArray content;
        // The IDs from 1000 on have the same width, and the detail grows from 0 to 16 letters, so
        // the start of the tested line moves by a different amount from one count to the next.
        for (int r = 0; r < before; ++r)
            content += QByteArray::number(r + 1000) + ";lbl;P;x;x;" + (r % 3 ? "UP" : "DOWN") + ";x;x;" +
                       QByteArray(r % 17, 'z') + "\n";
        // With an even count the line ends the file without a line break; with an odd count
        // another good row follows, which shows whether the reading went on.
        const bool last = before % 2 == 0;
        content += line + (last ? "" : "\n9;c;P;x;x;UP");
        const QString path = writeFile(dir, content);
        const QStringList reference = outcome(ReadTargets, path);
        // The largest piece, 1 MiB, takes the whole file at once; the smaller ones split it inside
        // the words.
        for (const std::size_t piece :
             {std::size_t(1), std::size_t(5), std::size_t(16), std::size_t(1) << 20})
            QCOMPARE(outcomeInPieces(path, withPlaces, piece), reference);
    }
}

void TargetListTest::readersAgreeAcrossBufferEdges_data() {
    // The fast reader reads in pieces of 1 MiB; lines must come out the same wherever a piece ends.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("targets");
    QByteArray rows;
    // Three rows in a row share an ID, so a target can lie across the end of a piece. The detail
    // has 0 to 96 letters, which keeps the ends from falling at the same place in a row.
    for (int i = 0; rows.size() < 3 * 1024 * 1024; ++i)
        rows += QByteArray::number(i / 3) + ";label " + QByteArray::number(i) + ";P;x;x;UP;x;x;" +
                QByteArray(i % 97, 'd') + "\r\n";
    // Rows divided by three, rounded up: 7 rows would give (7 + 2) / 3 = 3 targets, the last with
    // a single row.
    const int many = int(rows.count('\n') + 2) / 3;
    QTest::newRow("CR LF rows over several pieces") << rows << many;
    QTest::newRow("lone CRs over several pieces") << QByteArray(rows).replace("\r\n", "\r\r\n") << many;
    // Lines near the 64 KiB limit, on either side of it; both readers name the same line.
    QTest::newRow("line just under the limit")
        << "1;" + QByteArray(60 * 1024, 'L') + ";P;x;x;UP\n2;b;P;x;x;UP" << 2;
    QTest::newRow("quoted line just under the limit")
        << "1;\"" + QByteArray(60 * 1024, ';') + "\";P;x;x;UP\n2;b;P;x;x;UP" << 2;
    // For -1 the number of targets is not checked, just that both readers give the same list and
    // the same error.
    QTest::newRow("line over the limit")
        << "1;a;P;x;x;UP\n2;" + QByteArray(3 * 1024 * 1024, 'L') + ";P;x;x;UP\n3;b;P;x;x;UP" << -1;
    QTest::newRow("quoted line over the limit")
        << "1;\"" + QByteArray(2 * 1024 * 1024, ';') + "\";P;x;x;UP\n2;b;P;x;x;UP" << -1;
    // The line has 80 KiB as written but about 40 KiB once the carriage returns are gone, and that
    // second length is the one held against the limit.
    QTest::newRow("CRs do not count toward the limit")
        << "1;" + QByteArray(40 * 1024, '\r') + QByteArray(40 * 1024, 'L') + ";P;x;x;UP\n"
        << 1;
    // The mark comes 1.5 MiB into the file, within the second piece. The rows after it would show
    // in the list if the reading went past it.
    QTest::newRow("Ctrl-Z after the first piece") << rows.left(1536 * 1024) + '\x1a' + rows << -1;
    // Two fields are too few. The error names its line, so the line count has to carry on
    // correctly over all the pieces before it.
    QTest::newRow("bad row after the first piece") << rows + "7;x\n" << -1;
}

void TargetListTest::readersAgreeAcrossBufferEdges() {
    QFETCH(QByteArray, content);
    QFETCH(int, targets);
    QTemporaryDir dir;
    const QString path = writeFile(dir, content);
    const QStringList fast = outcome(ReadTargets, path);
    QCOMPARE(fast, outcome(readTargetsByRecords, path));
    // One less than the size, because the first entry is the result and not a target.
    if (targets >= 0)
        QCOMPARE(fast.size() - 1, targets);
}

void TargetListTest::crashInputsStayHandled() {
    // Inputs that once broke a reader; both must still agree on them.
    const QDir inputs(QStringLiteral(CRASH_INPUTS));
    const QStringList names = inputs.entryList(QDir::Files);
    // Without this a wrong directory would give an empty list, and the loop would pass without
    // having read anything.
    QVERIFY(!names.isEmpty());
    for (const QString& name : names) {
        const QString path = inputs.filePath(name);
        QCOMPARE(outcome(ReadTargets, path), outcome(readTargetsByRecords, path));
    }
}

void TargetListTest::openFailureNamesFile_data() {
    QTest::addColumn<bool>("fast");
    QTest::newRow("fast reader") << true;
    QTest::newRow("record reader") << false;
}

void TargetListTest::openFailureNamesFile() {
    QFETCH(bool, fast);
    QTemporaryDir dir;
    // The directory is new and nothing is written to it, so the path is valid but there is no
    // file.
    const QString missing = dir.filePath(QStringLiteral("rec.dat"));
    Targets targets;
    try {
        (fast ? ReadTargets : readTargetsByRecords)(missing, targets, serviceAnswer);
        QFAIL("reading a missing file succeeded");
    } catch (const Error& e) {
        // The path must be in the message, as that is how a user learns which file could not be
        // opened.
        QVERIFY2(e.message().contains(missing), qPrintable(e.message()));
    }
    QVERIFY(targets.empty());
}

void TargetListTest::targetsKeepTheirAddresses() {
    QTemporaryDir dir;
    Targets targets;
    readInto(targets, dir, rowsFor({{"delta", 1}, {"alpha", 0}, {"charlie", 3}, {"bravo", 2}}));
    setStatuses(targets);
    // Remembers which label belongs to which address before anything is moved; the loop below
    // looks the targets up by address again.
    QHash<const TTarget*, QString> labels;
    for (const TTarget* t : targets)
        labels.insert(t, text(t->Label));

    SortTargets(targets, 0);
    // Filter 1 takes out the suspended "charlie", which leaves three. It stands between the two
    // sorts so that the second one works on a list that has already shrunk.
    FilterTargets(targets, 1);
    SortTargets(targets, 1);
    QCOMPARE(targets.size(), 3);
    for (const TTarget* t : targets) {
        QVERIFY(labels.contains(t));
        QCOMPARE(text(t->Label), labels.value(t));
        QCOMPARE(t->labelText(), labels.value(t));
        // The first place is down for a warning too, so all but the OK target read "A - DOWN - ".
        // This shows that lines as well as labels still belong to their target.
        QCOMPARE(t->lineText(0), QStringLiteral("A - %1 - ").arg(t->Status == StatusOk ? "UP" : "DOWN"));
    }

    // A new reading replaces the targets.
    readInto(targets, dir, "8;z;P;x;x;UP");
    QCOMPARE(describe(targets), QStringList{"8:z:[P - UP - ]"});
}

void TargetListTest::viewsFollowGrowingStorage_data() {
    QTest::addColumn<int>("answerBytes"); // what beginBuild is told
    QTest::newRow("size unknown") << 0;
    QTest::newRow("told too little") << 100;
    // 1 MiB is far more than the 3000 labels and 4500 short lines need, so the text should fit
    // from the start; with 0 or 100 it has to grow on the way.
    QTest::newRow("told enough") << (1 << 20);
}

void TargetListTest::viewsFollowGrowingStorage() {
    // Text and lines move to larger storage while the list is built: every label and line made
    // before a move must still read right after it, and a target's lines stay its own.
    QFETCH(int, answerBytes);
    Targets targets;
    targets.beginBuild(std::size_t(answerBytes));
    constexpr int count = 3000;
    for (int id = 0; id < count; ++id) {
        // A temporary string, gone at the end of the turn, like those given to addLocationLine.
        // The checks after the build can only hold if the list has made its own copy.
        const std::string label = "target " + std::to_string(id);
        targets.addTarget(id, label);
        // A target gets 0 to 3 lines, so some have none between neighbours that do, and a wrong
        // start or count would show lines of another target.
        for (int line = 0; line < id % 4; ++line)
            targets.addLocationLine("place " + std::to_string(line), "UP", id % 2 ? "fine" : "");
    }
    targets.endBuild();
    QCOMPARE(targets.size(), count);
    // Runs after the build is complete, when all the moves are over, so a view left pointing at
    // earlier storage would be found here.
    for (int id = 0; id < count; ++id) {
        const TTarget* t = targets[id];
        QCOMPARE(text(t->Label), QStringLiteral("target %1").arg(id));
        QCOMPARE(int(t->Lines.size()), id % 4);
        for (int line = 0; line < id % 4; ++line)
            QCOMPARE(text(t->Lines[std::size_t(line)]),
                     QStringLiteral("place %1 - UP - %2").arg(line).arg(id % 2 ? "fine" : ""));
        // The place in the answer equals the ID because the IDs were added from 0 upwards.
        QCOMPARE(targets.answerIndex(t), std::size_t(id));
    }
}

void TargetListTest::largeAnswerMemoryGoesBack() {
    QTemporaryDir dir;
    QByteArray large;
    for (int t = 0; t < 20000; ++t)
        for (int l = 0; l < 5; ++l)
            large += QByteArray::number(t) + ";target " + QByteArray::number(t) + ";place " +
                     QByteArray::number(l) + ";x;x;UP;x;x;answered in 120 ms\n";
    Targets targets;
    QVERIFY(ReadTargets(writeFile(dir, large), targets, serviceAnswer));
    const std::size_t afterLarge = targets.memoryBytes();
    // Gives the later limit its meaning: had the 100000 rows not taken more than 8 MiB, staying
    // under 4 MiB afterwards would prove nothing.
    QVERIFY(afterLarge > (std::size_t(8) << 20));
    // A small answer next keeps a little for reuse, not the large one's storage.
    QVERIFY(ReadTargets(writeFile(dir, "1;a;P;x;x;UP\n2;b;P;x;x;DOWN\n"), targets, serviceAnswer));
    QCOMPARE(targets.size(), 2);
    QVERIFY2(targets.memoryBytes() < (std::size_t(4) << 20),
             qPrintable(QString::number(targets.memoryBytes())));
    // The storage was exchanged for a smaller one, so the text is read once more to see that the
    // views point into the new one.
    QCOMPARE(targets[1]->labelText(), QStringLiteral("b"));
}

void TargetListTest::filter_data() {
    QTest::addColumn<int>("show");
    QTest::addColumn<QStringList>("kept");
    // Targets: ok, down, warn, susp, ok2 (statuses 0, 1, 2, 3, 0).
    QTest::newRow("0 all") << 0 << QStringList{"ok", "down", "warn", "susp", "ok2"};
    // Active means all but the suspended, so targets that are down or give a warning stay in.
    QTest::newRow("1 active") << 1 << QStringList{"ok", "down", "warn", "ok2"};
    QTest::newRow("2 down") << 2 << QStringList{"down"};
    QTest::newRow("3 OK") << 3 << QStringList{"ok", "ok2"};
    QTest::newRow("4 suspended") << 4 << QStringList{"susp"};
    QTest::newRow("5 warnings") << 5 << QStringList{"warn"};
    QTest::newRow("6 down and warnings") << 6 << QStringList{"down", "warn"};
    // A number without a meaning of its own filters nothing, and so does the negative one below.
    QTest::newRow("9 other") << 9 << QStringList{"ok", "down", "warn", "susp", "ok2"};
    QTest::newRow("-1 other") << -1 << QStringList{"ok", "down", "warn", "susp", "ok2"};
}

void TargetListTest::filter() {
    QFETCH(int, show);
    QFETCH(QStringList, kept);
    QTemporaryDir dir;
    Targets targets;
    readInto(targets, dir, rowsFor({{"ok", 0}, {"down", 1}, {"warn", 2}, {"susp", 3}, {"ok2", 0}}));
    setStatuses(targets);
    FilterTargets(targets, show);
    QStringList labels;
    for (const TTarget* t : targets)
        labels << text(t->Label);
    // Compares the order too: filtering must leave the remaining targets in the order of the
    // answer.
    QCOMPARE(labels, kept);

    Targets none;
    FilterTargets(none, show);
    QVERIFY(none.empty());
}

void TargetListTest::sortByLabel_data() {
    QTest::addColumn<QByteArrayList>("labels");
    QTest::addColumn<int>("sort");
    QTest::addColumn<QByteArrayList>("sorted");
    QTest::newRow("case folded") << QByteArrayList{"beta", "Alpha", "alpha2"} << 0
                                 << QByteArrayList{"Alpha", "alpha2", "beta"};
    // Bytes from 0x80 up compare as larger than the ASCII letters, so a label that starts with an
    // accented letter comes after "zoo".
    QTest::newRow("bytes beyond ASCII last") << QByteArrayList{"\xc3\xa9t\xc3\xa9", "zoo", "Echo"} << 0
                                             << QByteArrayList{"Echo", "zoo", "\xc3\xa9t\xc3\xa9"};
    // Letters are folded to upper case: "_" is 0x5F and lies above "Z" (0x5A) but below "a"
    // (0x61), so folding to lower case would put "_x" first.
    QTest::newRow("underscore after letters")
        << QByteArrayList{"_x", "b", "A"} << 0 << QByteArrayList{"A", "b", "_x"};
    QTest::newRow("other sort keeps order")
        << QByteArrayList{"b", "a", "c"} << 2 << QByteArrayList{"b", "a", "c"};
    QTest::newRow("one target") << QByteArrayList{"x"} << 0 << QByteArrayList{"x"};
}

void TargetListTest::sortByLabel() {
    QFETCH(QByteArrayList, labels);
    QFETCH(int, sort);
    QFETCH(QByteArrayList, sorted);
    QTemporaryDir dir;
    Targets targets;
    QList<QPair<QByteArray, int>> rows;
    for (const QByteArray& label : labels)
        rows.append({label, 0});
    readInto(targets, dir, rowsFor(rows));
    SortTargets(targets, sort);
    QByteArrayList got;
    for (const TTarget* t : targets)
        got << QByteArray(t->Label.data(), qsizetype(t->Label.size()));
    QCOMPARE(got, sorted);

    Targets none;
    SortTargets(none, sort);
    QVERIFY(none.empty());
}

// Rows "id;label;place;state"; the targets sorted, as "id label place" (its first place).
void TargetListTest::sortByStatus_data() {
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("sorted");
    QTest::newRow("status, then label")
        << QStringList{"1;beta;P;DOWN", "2;alpha;P;UP", "3;Alpha2;P;DOWN", "4;gamma;P;UP"}
        << QStringList{"2 alpha P", "4 gamma P", "3 Alpha2 P", "1 beta P"};
    // Target 2 has one place down and one up, which makes it a warning, so the four targets have
    // the codes 3, 2, 1 and 0 and come out reversed.
    QTest::newRow("every status in code order")
        << QStringList{"1;s;P;Suspended", "2;w;P;DOWN", "2;w;Q;UP", "3;d;P;DOWN", "4;o;P;UP"}
        << QStringList{"4 o P", "3 d P", "2 w P", "1 s P"};
    QTest::newRow("equal statuses that a quicksort would swap")
        << QStringList{"1;t1;P;DOWN", "2;t2;P;UP", "3;t3;P;DOWN", "4;t4;P;UP", "5;t5;P;DOWN"}
        << QStringList{"2 t2 P", "4 t4 P", "1 t1 P", "3 t3 P", "5 t5 P"};
    // The ID decides when the labels differ in case alone, and it is compared as a number: as
    // text, "10" would come before "3".
    QTest::newRow("labels equal but for case go by ID")
        << QStringList{"10;Web;P;UP", "3;web;P;UP", "-7;WEB;P;UP"}
        << QStringList{"-7 WEB P", "3 web P", "10 Web P"};
    QTest::newRow("label before ID") << QStringList{"1;b;P;DOWN", "2;a;P;DOWN"}
                                     << QStringList{"2 a P", "1 b P"};
    // The row of ID 6 keeps the two rows of ID 5 apart, so they are two targets alike in status,
    // label and ID. Q stays before P, as in the answer.
    QTest::newRow("one ID twice keeps the answer's order")
        << QStringList{"5;x;Q;DOWN", "6;y;P;UP", "5;x;P;DOWN"} << QStringList{"6 y P", "5 x Q", "5 x P"};
    QTest::newRow("one target") << QStringList{"1;x;P;DOWN"} << QStringList{"1 x P"};
}

void TargetListTest::sortByStatus() {
    QFETCH(QStringList, rows);
    QFETCH(QStringList, sorted);
    QTemporaryDir dir;
    // Reads, sets the statuses and sorts a fresh list, and returns copies of the texts, as the
    // targets are gone when it returns.
    const auto sortedTargets = [&dir](const QStringList& answer, bool withPlace) {
        QByteArray text;
        for (const QString& row : answer) {
            const QStringList f = row.split(u';');
            text += (f[0] + u';' + f[1] + u';' + f[2] + QStringLiteral(";x;x;") + f[3] + u'\n').toUtf8();
        }
        Targets targets;
        readInto(targets, dir, text);
        setStatuses(targets);
        SortTargets(targets, 1);
        QStringList out;
        for (const TTarget* t : targets)
            out << QStringLiteral("%1 %2").arg(t->Id).arg(t->labelText()) +
                       (withPlace ? u' ' + t->lineText(0).section(QStringLiteral(" - "), 0, 0) : QString());
        return out;
    };
    QCOMPARE(sortedTargets(rows, true), sorted);

    // The answer's order does not move a target that differs in status, label or ID.
    QStringList reversed(rows.crbegin(), rows.crend());
    QStringList withoutPlaces;
    // "2 alpha P" becomes "2 alpha". The place has to go because reversing the rows swaps the two
    // targets of ID 5 and also the places within a target.
    for (const QString& key : sorted)
        withoutPlaces << key.section(u' ', 0, 1);
    QCOMPARE(sortedTargets(reversed, false), withoutPlaces);
}

void TargetListTest::compareByLabel_data() {
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<int>("sign");
    QTest::newRow("equal ignoring case") << QByteArray("abc") << QByteArray("ABC") << 0;
    QTest::newRow("letter order") << QByteArray("a") << QByteArray("B") << -1;
    QTest::newRow("prefix first") << QByteArray("ab") << QByteArray("abc") << -1;
    QTest::newRow("longer after") << QByteArray("abc") << QByteArray("AB") << 1;
    QTest::newRow("empty first") << QByteArray("") << QByteArray("a") << -1;
    QTest::newRow("both empty") << QByteArray("") << QByteArray("") << 0;
    // "[" is 0x5B, above "A" (0x41) but below "a" (0x61), so the result 1 depends on folding to
    // upper case.
    QTest::newRow("bracket after folded letter") << QByteArray("[") << QByteArray("a") << 1;
    // As a signed char 0xFF would be -1 and come first; the bytes have to be compared unsigned.
    QTest::newRow("high byte unsigned") << QByteArray("\xff") << QByteArray("z") << 1;
    QTest::newRow("non-ASCII not folded") << QByteArray("\xc3\xa9") << QByteArray("\xc3\x89") << 1;
    // Labels longer than the eight bytes skipped at a time when they agree.
    QTest::newRow("long, case only") << QByteArray("www.Site-Example.com")
                                     << QByteArray("WWW.site-example.COM") << 0;
    // The first eight bytes agree and the labels part at "a" and "B". The raw bytes would give the
    // opposite order, so folding must still apply after the skipped run.
    QTest::newRow("long, after equal run") << QByteArray("www.site-a") << QByteArray("www.site-B") << -1;
    // The first eight bytes differ in case, so they cannot be skipped as equal, and yet they must
    // not decide. The order comes from "Z" and "b" at the end.
    QTest::newRow("long, case then letter") << QByteArray("Www.site-aZ") << QByteArray("www.site-Ab") << 1;
    QTest::newRow("long prefix") << QByteArray("www.site-exam") << QByteArray("www.site-example") << -1;
}

void TargetListTest::compareByLabel() {
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(int, sign);
    TTarget x;
    TTarget y;
    // The label is a view of the bytes of a and b, which live until the end of the function; no
    // list is needed to compare two targets.
    x.Label = std::string_view(a.constData(), std::size_t(a.size()));
    y.Label = std::string_view(b.constData(), std::size_t(b.size()));
    // Reduces the result to -1, 0 or 1, since the sign is what counts and not the size of the
    // number.
    const auto sgn = [](int v) { return (v > 0) - (v < 0); };
    QCOMPARE(sgn(CompareByLabel(&x, &y)), sign);
    // Swapping the arguments must turn the sign round, which a sort relies on to get a consistent
    // order.
    QCOMPARE(sgn(CompareByLabel(&y, &x)), -sign);
}

QTEST_GUILESS_MAIN(TargetListTest)
#include "tst_targetlist.moc"
