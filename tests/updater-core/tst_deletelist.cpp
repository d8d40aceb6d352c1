/*
 * Checks which files a delete list may remove from a program folder, and how the text of such a
 * list is cut into lines. Before each test the same tree is built: a program folder with links,
 * staging and backup files, and a sibling folder outside it. The main test compares a snapshot of
 * both folders before and after one line is applied, so a side effect anywhere in the tree shows
 * up. Separate tests cover several lines in one call and the different line ends.
 */
#include "tests/updater-core/Fixtures.h"
#include "updater/core/UpdateCore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quenwick::update;

class TestDeleteList : public QObject {
    Q_OBJECT

private:
    QTemporaryDir root_; // holds "prog" (the program folder) and "outside"
    QString prog() const { return root_.filePath(QStringLiteral("prog")); }
    QString outside() const { return root_.filePath(QStringLiteral("outside")); }

private slots:
    // Runs before each data row too, so a deletion in one row can't change the next. The old tree
    // has to go first, because QFile::link fails when the link name already exists.
    void init() {
        QDir(prog()).removeRecursively();
        QDir(outside()).removeRecursively();
        // The data rows spell the staging and backup folder names out, so they reach these two
        // files only while the constants hold the same names.
        fixtures::writeFiles(prog(), {{QStringLiteral("top.txt"), "t"},
                                      {QStringLiteral("sub/file.txt"), "f"},
                                      {QStringLiteral("sub/deeper/old.dll"), "d"},
                                      {QStringLiteral("with blank ü.txt"), "b"},
                                      {QString::fromLatin1(stagingFolderName) + "/Tolvane", "staged"},
                                      {QString::fromLatin1(backupFolderName) + "/Tolvane", "kept aside"}});
        fixtures::writeFiles(outside(), {{QStringLiteral("secret.txt"), "s"}});
        // Two links lead out of the program folder, one to a folder and one to a file; the third
        // stays inside. Together they tell apart a check of the written path from a check of where
        // it really ends.
        QVERIFY(QFile::link(outside(), prog() + QStringLiteral("/linkdir")));
        QVERIFY(QFile::link(outside() + QStringLiteral("/secret.txt"), prog() + QStringLiteral("/linkfile")));
        QVERIFY(QFile::link(prog() + QStringLiteral("/top.txt"), prog() + QStringLiteral("/innerlink")));
    }

    void applies_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("gone"); // relative to the root folder; empty: nothing deleted
        QTest::newRow("file in a subfolder") << "sub/file.txt"
                                             << "prog/sub/file.txt";
        // On systems where a backslash is an ordinary file name character, this row passes only if
        // the separators are converted.
        QTest::newRow("backslashes") << "sub\\deeper\\old.dll"
                                     << "prog/sub/deeper/old.dll";
        QTest::newRow("blank and non-ASCII letter") << "with blank ü.txt"
                                                    << "prog/with blank ü.txt";
        // Parent steps are judged by where they end: this one leaves "sub" but stays in the
        // program folder, while "../outside/secret.txt" further down ends outside and is refused.
        QTest::newRow("dot steps inside") << "sub/../top.txt"
                                          << "prog/top.txt";
        // The test replaces "@" with the temporary root, which is unknown when the rows are
        // written: "@prog/top.txt" becomes an absolute path into the program folder.
        QTest::newRow("absolute inside") << "@prog/top.txt"
                                         << "prog/top.txt";
        // The link itself goes and its target "prog/top.txt" must stay, since only the link is
        // taken out of the expected snapshot.
        QTest::newRow("link inside to a file inside") << "innerlink"
                                                      << "prog/innerlink";
        QTest::newRow("missing file") << "nothing.txt"
                                      << "";
        QTest::newRow("empty line") << ""
                                    << "";
        QTest::newRow("blank line") << " "
                                    << "";
        QTest::newRow("outside by parent step") << "../outside/secret.txt"
                                                << "";
        QTest::newRow("absolute outside") << "@outside/secret.txt"
                                          << "";
        QTest::newRow("through a link to outside") << "linkdir/secret.txt"
                                                   << "";
        // Here even the link stays, although it lies inside the program folder, because its target
        // is outside.
        QTest::newRow("link to a file outside") << "linkfile"
                                                << "";
        // Folders are refused as a whole; the list names single files.
        QTest::newRow("a folder") << "sub"
                                  << "";
        QTest::newRow("the program folder") << "."
                                            << "";
        QTest::newRow("staging folder file") << ".update-staging/Tolvane"
                                             << "";
        QTest::newRow("backup folder file") << ".update-backup/Tolvane"
                                            << "";
        QTest::newRow("staging folder") << ".update-staging"
                                        << "";
    }

    // Exactly the named file goes; everything else, inside and outside, stays.
    void applies() {
        QFETCH(QString, line);
        QFETCH(QString, gone);
        line.replace(u'@', root_.path() + u'/');
        auto expected = fixtures::snapshot(root_.path());
        // An empty name removes nothing, as no snapshot entry has an empty path, so those rows
        // expect an unchanged tree.
        expected.remove(gone);
        const QStringList deleted = applyDeleteList(prog(), {line});
        QCOMPARE(deleted.size(), gone.isEmpty() ? 0 : 1);
        // Folders are entries as well: after "sub/deeper/old.dll" is deleted, the now empty
        // "sub/deeper" must still be there.
        QCOMPARE(fixtures::snapshot(root_.path()), expected);
    }

    // Lines are applied in order; a line that fails does not stop the others.
    void appliesEveryLine() {
        const QStringList deleted = applyDeleteList(
            prog(), {"sub/file.txt", "", "missing", "../outside/secret.txt", "top.txt", "top.txt"});
        // Six lines give two deletions: the second "top.txt" finds its file already gone and must
        // not be counted again.
        QCOMPARE(deleted.size(), 2);
        QVERIFY(!QFileInfo::exists(prog() + QStringLiteral("/sub/file.txt")));
        QVERIFY(!QFileInfo::exists(prog() + QStringLiteral("/top.txt")));
        QVERIFY(QFileInfo::exists(outside() + QStringLiteral("/secret.txt")));
    }

    void splitsLines_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QStringList{"a", "b"};
        QTest::newRow("LF") << QByteArray("a\nb") << QStringList{"a", "b"};
        QTest::newRow("CR") << QByteArray("a\rb\r") << QStringList{"a", "b"};
        // CR LF ends "a", the lone LF ends an empty line, the first CR ends "b", the second CR
        // ends another empty line, and "c" needs no line end.
        QTest::newRow("mixed with empty lines")
            << QByteArray("a\r\n\nb\r\rc") << QStringList{"a", "", "b", "", "c"};
        // Only CR followed by LF is one end. In the reverse order LF ends "a" and CR ends an empty
        // line.
        QTest::newRow("LF CR is two ends") << QByteArray("a\n\rb") << QStringList{"a", "", "b"};
        QTest::newRow("empty") << QByteArray() << QStringList{};
    }

    void splitsLines() {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, lines);
        QCOMPARE(splitLines(text), lines);
    }
};

QTEST_GUILESS_MAIN(TestDeleteList)
#include "tst_deletelist.moc"
