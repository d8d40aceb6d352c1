/*
 * Checks both ends of a status request: the URL that is sent and the recognition of a line that is
 * an error answer instead of data. Answer lines are run through CheckResponseLine from a table of
 * typical lines, then by brute force over word positions, where nextAnswerWordPlace has to agree
 * with it. The URL is compared byte for byte and then parsed back, so encoding and decoding are
 * both covered. The tests share no state and can run in any order.
 */
#include "client/core/StatusRequest.h"

#include <QSet>
#include <QTest>
#include <QUrlQuery>

using namespace quenwick;

class StatusRequestTest : public QObject {
    Q_OBJECT
private slots:
    void checkResponseLine_data();
    void checkResponseLine();
    void answerWordAnywhere();
    void url_data();
    void url();
    void randIsDrawnAfresh();
};

void StatusRequestTest::checkResponseLine_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("code"); // -1: not a service answer
    QTest::newRow("data row") << QByteArray("17;Shop;Berlin;x;x;UP;x;x;fast") << -1;
    QTest::newRow("empty") << QByteArray() << -1;
    // Codes by word: 2 for "username", 3 for "key", 4 for "not specified" or "targets found", 5
    // for "Error".
    QTest::newRow("username") << QByteArray("Wrong username") << 2;
    QTest::newRow("key") << QByteArray("Invalid key") << 3;
    QTest::newRow("not specified") << QByteArray("target not specified") << 4;
    QTest::newRow("targets found") << QByteArray("No targets found") << 4;
    QTest::newRow("Error") << QByteArray("Error: 42") << 5;
    // With several words in a line the lowest code wins, not the word that comes first: "key"
    // stands before "username" here, and the result is 2.
    QTest::newRow("username before key") << QByteArray("key for username") << 2;
    QTest::newRow("key before Error") << QByteArray("Error: bad key") << 3;
    QTest::newRow("not specified before Error") << QByteArray("Error: not specified") << 4;
    // Words are matched inside other words as well, so the "key" in "Monkey" turns this data row
    // into code 3.
    QTest::newRow("inside a label") << QByteArray("3;Monkey shop;P;x;x;UP") << 3;
    QTest::newRow("case-sensitive Key") << QByteArray("Key") << -1;
    QTest::newRow("case-sensitive error") << QByteArray("error") << -1;
    QTest::newRow("case-sensitive USERNAME") << QByteArray("USERNAME") << -1;
    // "target found" lacks the "s" of "targets found", so it matches nothing.
    QTest::newRow("word cut") << QByteArray("target found") << -1;
}

void StatusRequestTest::checkResponseLine() {
    QFETCH(QByteArray, line);
    QFETCH(int, code);
    const std::optional<int> got =
        CheckResponseLine(std::string_view(line.constData(), std::size_t(line.size())));
    QCOMPARE(got.value_or(-1), code);
}

void StatusRequestTest::answerWordAnywhere() {
    // Lines are tested in blocks; a word must be found at every place and line length,
    // next to the blocks' edges included.
    const std::pair<const char*, int> words[] = {
        {"username", 2}, {"key", 3}, {"not specified", 4}, {"targets found", 4}, {"Error", 5}};
    // Each word is put at each place in lines from its own length up to 80 bytes. "key" in a line
    // of 80 goes from place 0 to 77.
    for (const auto& [word, code] : words) {
        const std::string w(word);
        for (std::size_t length = w.size(); length <= 80; ++length) {
            for (std::size_t at = 0; at + w.size() <= length; ++at) {
                // None of the words has an "x", so the filler can't form or complete one.
                std::string line(length, 'x');
                line.replace(at, w.size(), w);
                QCOMPARE(CheckResponseLine(line).value_or(-1), code);
                // The place finder never passes the word, from any place before it.
                for (std::size_t from = 0; from <= at; ++from)
                    QVERIFY(nextAnswerWordPlace(line, from) <= at);
                // From one byte past the word's start nothing is left to find, so the result must
                // not lie inside the line.
                QCOMPARE(nextAnswerWordPlace(line, at + 1) < line.size(), false);
                line[at + w.size() - 1] = 'x'; // cut the word's last byte
                QVERIFY(!CheckResponseLine(line).has_value());
                // Without a word the finder gives exactly the line's length, which callers can
                // take as "none".
                QCOMPARE(nextAnswerWordPlace(line, 0), line.size());
            }
        }
    }
}

void StatusRequestTest::url_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("userSent");
    QTest::addColumn<QByteArray>("keySent");
    QTest::newRow("letters and digits unchanged")
        << "alice42"
        << "K3yAbc" << QByteArray("alice42") << QByteArray("K3yAbc");
    // The parameter stays in the URL with nothing after its "=", and isn't left out.
    QTest::newRow("empty key still sent") << "alice"
                                          << "" << QByteArray("alice") << QByteArray("");
    QTest::newRow("empty user still sent") << ""
                                           << "k" << QByteArray("") << QByteArray("k");
    // A raw "&" would start another parameter, "#" would end the query, and "+" is widely read as
    // a blank, so all of them have to be percent-encoded, "%" included.
    QTest::newRow("query characters encoded")
        << "a&b=c"
        << "x#y+z%" << QByteArray("a%26b%3Dc") << QByteArray("x%23y%2Bz%25");
    // Non-ASCII goes out as UTF-8, two bytes for the o with dots, and a blank as %20, not as "+".
    QTest::newRow("blank and non-ASCII") << "J\u00f6rg M"
                                         << "k k" << QByteArray("J%C3%B6rg%20M") << QByteArray("k%20k");
}

void StatusRequestTest::url() {
    QFETCH(QString, user);
    QFETCH(QString, key);
    QFETCH(QByteArray, userSent);
    QFETCH(QByteArray, keySent);
    const QUrl url = statusRequestUrl(QStringLiteral("http://127.0.0.1:8080"), user, key, 507);
    QVERIFY(url.isValid());
    QCOMPARE(url.toEncoded(), "http://127.0.0.1:8080/textserver.php?format=csv&target=all&location=all"
                              "&method=getStatus&showids=1&username=" +
                                  userSent + "&key=" + keySent + "&showsuspended=1&rand=507");
    // The values come back whole, whatever they hold.
    const QUrlQuery query(url);
    QCOMPARE(query.queryItemValue(QStringLiteral("username"), QUrl::FullyDecoded), user);
    QCOMPARE(query.queryItemValue(QStringLiteral("key"), QUrl::FullyDecoded), key);
    // Nine parameters are built in. A user "a&b=c" that wasn't encoded would add a tenth.
    QCOMPARE(query.queryItems().size(), 9);
}

void StatusRequestTest::randIsDrawnAfresh() {
    QSet<int> seen;
    for (int i = 0; i < 200; ++i) {
        const int r = drawRequestRand();
        QVERIFY(r >= 0 && r <= 9999);
        seen.insert(r);
    }
    // 200 draws from 10000 values give about 198 different ones on average, so more than 100
    // leaves ample room for chance while a constant or barely changing number fails.
    QVERIFY(seen.size() > 100);
}

QTEST_GUILESS_MAIN(StatusRequestTest)
#include "tst_statusrequest.moc"
