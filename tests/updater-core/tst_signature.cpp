/*
 * Checks public key parsing and archive signature checks against keys and signatures made by the
 * real minisign command. Two key pairs are made once at the start, and the later tests sign small
 * files with them in one shared temporary folder. Good signatures must pass in both forms minisign
 * writes. For the bad ones a valid signature or archive is spoiled in one way, and the test checks
 * that the rejection gives the matching reason.
 */
#include "tests/updater-core/Fixtures.h"
#include "updater/core/UpdateCore.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace quenwick::update;

class TestSignature : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString minisign_;
    QByteArray keyLine_;      // the trusted key
    QByteArray otherKeyLine_; // a key of someone else

    QString path(const QString& name) const { return dir_.filePath(name); }

    QByteArray makeKey(const QString& name) {
        // -W makes a key without a password, so minisign does not stop to ask for one.
        if (!fixtures::run(minisign_, {"-G", "-W", "-p", name + ".pub", "-s", name + ".key"}, dir_.path()))
            return QByteArray();
        // The public key file has a comment line and then the key line. value(1) gives an empty
        // result when that line is missing, which initTestCase checks for.
        return fixtures::readFile(path(name + ".pub")).split('\n').value(1);
    }

    // Signs a file of the given name and content; returns the signature text.
    QByteArray sign(const QString& name, const QByteArray& content, const QStringList& extra = {},
                    const QString& key = QStringLiteral("release")) {
        fixtures::writeFiles(dir_.path(), {{name, content}});
        // Names are reused between tests, so the old signature is removed first; otherwise a
        // leftover could be taken for the new one.
        QFile::remove(path(name + ".minisig"));
        QStringList args{"-S", "-s", key + ".key", "-m", name};
        args += extra;
        if (!fixtures::run(minisign_, args, dir_.path()))
            return QByteArray();
        return fixtures::readFile(path(name + ".minisig"));
    }

    // Verifies the archive file `name` against the signature text with the given key line.
    void verify(const QString& name, const QByteArray& signature, const QByteArray& keyLine,
                const QString& expected) {
        const auto key = PublicKey::parse(keyLine);
        QVERIFY(key);
        QFile archive(path(name));
        QVERIFY(archive.open(QIODevice::ReadOnly));
        // A rejection is thrown as UpdateRejected and passes through to the caller; returning
        // normally means the signature was accepted.
        verifySignature(archive, signature, *key, expected);
    }

private slots:
    void initTestCase() {
        minisign_ = QStandardPaths::findExecutable(QStringLiteral("minisign"));
        // A skip here skips the whole test class, so the other tests can rely on the command and
        // both keys being there.
        if (minisign_.isEmpty())
            QSKIP("minisign is not installed");
        QVERIFY(dir_.isValid());
        keyLine_ = makeKey(QStringLiteral("release"));
        otherKeyLine_ = makeKey(QStringLiteral("other"));
        QVERIFY(!keyLine_.isEmpty());
        QVERIFY(!otherKeyLine_.isEmpty());
    }

    void parsesKeys_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        const QByteArray line = keyLine_;
        // The decoded bytes let the rows below change length or algorithm and encode again, so
        // those rows are valid base64 and must fail for their content.
        const QByteArray raw = QByteArray::fromBase64(line);
        QTest::newRow("key line") << line << true;
        QTest::newRow("key line with line end") << line + "\r\n" << true;
        QTest::newRow("whole public key file") << fixtures::readFile(path("release.pub")) << true;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("comment only") << QByteArray("untrusted comment: minisign public key 1234\n") << false;
        // QByteArray::fromBase64 skips illegal characters by default, so this row and "blank
        // inside" fail only if the parser decodes strictly.
        QTest::newRow("not base64") << QByteArray("RWQ!!notbase64!!") << false;
        QTest::newRow("one byte short") << raw.chopped(1).toBase64() << false;
        QTest::newRow("one byte long") << (raw + 'x').toBase64() << false;
        // The first two bytes name the algorithm; the rest of the key stays as it was.
        QTest::newRow("other algorithm") << ("Ex" + raw.mid(2)).toBase64() << false;
        QTest::newRow("blank inside") << line.left(10) + ' ' + line.mid(10) << false;
    }

    void parsesKeys() {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        QCOMPARE(PublicKey::parse(text).has_value(), valid);
    }

    void acceptsGoodSignatures_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("crlf");
        QTest::newRow("prehashed") << QStringList() << false;
        QTest::newRow("legacy") << QStringList{"-l"} << false;
        QTest::newRow("prehashed, CR LF line ends") << QStringList() << true;
        // The signed file name is one word among others in the trusted comment, so it has to be
        // found between blanks.
        QTest::newRow("own trusted comment with blanks")
            << QStringList{"-t", "release 1.1 file:tolvane_1.1.7z built today"} << false;
    }

    void acceptsGoodSignatures() {
        QFETCH(QStringList, options);
        QFETCH(bool, crlf);
        const QString name = QStringLiteral("tolvane_1.1.7z");
        // 17 bytes repeated 100000 times make an archive of 1.7 million bytes.
        QByteArray signature = sign(name, QByteArray("7z archive bytes\n").repeated(100000), options);
        QVERIFY(!signature.isEmpty());
        // The line ends change after signing. The global signature covers the trusted comment
        // without its line end, so a CR left on that line would make it fail.
        if (crlf)
            signature.replace("\n", "\r\n");
        verify(name, signature, keyLine_, name);
    }

    // An empty file has a signature too, in both forms.
    void acceptsEmptyFile() {
        const QString name = QStringLiteral("tolvane_1.1.7z");
        verify(name, sign(name, QByteArray()), keyLine_, name);
        verify(name, sign(name, QByteArray(), {"-l"}), keyLine_, name);
    }

    void rejects_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("because");
        for (const auto& [form, options] :
             {std::pair{"prehashed", QStringList()}, std::pair{"legacy", QStringList{"-l"}}}) {
            // The fault text is also the key that rejects() compares, so both spellings must stay
            // equal. A fault that matches no branch there leaves the signature good, and the test
            // then fails at QFAIL.
            const auto row = [&](const char* fault, const char* because) {
                QTest::addRow("%s, %s", fault, form) << fault << options << because;
            };
            row("other key", "another key");
            row("flipped archive byte", "does not match");
            row("archive grew", "does not match");
            row("edited trusted comment", "trusted comment");
            // This edit damages the archive signature and also the global signature made over it;
            // the expected reason is the one for the archive.
            row("edited signature", "does not match");
            // In this row and the next two the key and content are right and just the signed name
            // differs, so the name must be compared whole: "xtolvane_1.1.7z" and
            // "tolvane_1.1.7z.old" both contain the expected name.
            row("other file's signature", "another file");
            row("name is a suffix of the signed name", "another file");
            row("signed name is a prefix", "another file");
        }
        const auto row = [&](const char* fault, const char* because) {
            QTest::newRow(fault) << fault << QStringList() << because;
        };
        row("empty text", "malformed");
        row("three lines", "malformed");
        row("no untrusted comment", "malformed");
        row("no trusted comment prefix", "malformed");
        row("bad base64", "malformed");
        row("short signature", "malformed");
        row("short global signature", "malformed");
        row("unknown algorithm", "unknown algorithm");
        row("fifth line", "malformed");
    }

    void rejects() {
        QFETCH(QString, fault);
        QFETCH(QStringList, options);
        QFETCH(QString, because);
        const QString name = QStringLiteral("tolvane_1.1.7z");
        const QByteArray content = QByteArray("archive").repeated(5000);
        QString signedName = name;
        if (fault == u"other file's signature")
            signedName = QStringLiteral("tolvane_1.0.7z");
        else if (fault == u"name is a suffix of the signed name")
            signedName = QStringLiteral("xtolvane_1.1.7z");
        else if (fault == u"signed name is a prefix")
            signedName = QStringLiteral("tolvane_1.1.7z.old");
        QByteArray signature =
            sign(signedName, content, options, fault == u"other key" ? QStringLiteral("other") : "release");
        QVERIFY(!signature.isEmpty());
        // sign() wrote the content under the signed name, which may differ, so the archive to
        // verify is written under its own name here.
        fixtures::writeFiles(dir_.path(), {{name, content}});
        // The parts are untrusted comment, signature, trusted comment, global signature and, after
        // the last line end, an empty part at index 4.
        QList<QByteArray> lines = signature.split('\n');
        QByteArray sig = QByteArray::fromBase64(lines[1]);
        if (fault == u"flipped archive byte") {
            QByteArray changed = content;
            // One bit changes and the length stays the same, so a size check would not notice it.
            changed[1234] = static_cast<char>(changed[1234] ^ 1);
            fixtures::writeFiles(dir_.path(), {{name, changed}});
        } else if (fault == u"archive grew") {
            fixtures::writeFiles(dir_.path(), {{name, content + 'x'}});
        } else if (fault == u"edited trusted comment") {
            // The digit goes in front of the time and leaves the file name intact, so just the
            // global signature can reveal the edit.
            lines[2].replace("timestamp:", "timestamp:1");
        } else if (fault == u"edited signature") {
            // The decoded line holds 2 bytes of algorithm, 8 of key id and 64 of signature. Byte
            // 20 lies in the signature, so the key id still matches and the failure is not taken
            // for another key.
            sig[20] = static_cast<char>(sig[20] ^ 1);
            lines[1] = sig.toBase64();
        } else if (fault == u"empty text") {
            lines.clear();
        } else if (fault == u"three lines") {
            // The first removal takes the empty part after the last line end, the second the
            // global signature.
            lines.removeLast();
            lines.removeLast();
        } else if (fault == u"no untrusted comment") {
            lines[0] = "comment: x";
        } else if (fault == u"no trusted comment prefix") {
            // Cuts off "trusted " with its blank, 8 characters, which leaves a line starting with
            // "comment:".
            lines[2] = lines[2].mid(8);
        } else if (fault == u"bad base64") {
            lines[1].insert(5, '*');
        } else if (fault == u"short signature") {
            lines[1] = sig.chopped(1).toBase64();
        } else if (fault == u"short global signature") {
            lines[3] = QByteArray::fromBase64(lines[3]).chopped(1).toBase64();
        } else if (fault == u"unknown algorithm") {
            // Changes the second algorithm byte; the length stays right, so the text is not
            // malformed and the reason must name the algorithm.
            sig[1] = 'x';
            lines[1] = sig.toBase64();
        } else if (fault == u"fifth line") {
            // Goes in before the empty last part, so the text has a fifth line with content and
            // still ends with a line end.
            lines.insert(4, "more");
        }
        try {
            verify(name, lines.join('\n'), keyLine_, name);
            QFAIL("the signature was accepted");
        } catch (const UpdateRejected& e) {
            // Checking the reason as well keeps a row from passing because of some other fault;
            // the full message is printed when it differs.
            QVERIFY2(e.message().contains(because), e.what());
        }
    }

    void rejectsUnreadableArchive() {
        const auto key = PublicKey::parse(keyLine_);
        QVERIFY(key);
        const QString name = QStringLiteral("tolvane_1.1.7z");
        const QByteArray signature = sign(name, "bytes");
        // The file exists and its signature is good, but it is never opened, so reading must fail.
        // That has to end in a rejection, not be taken for an empty archive.
        QFile closed(path(name));
        QVERIFY_THROWS_EXCEPTION(UpdateRejected, verifySignature(closed, signature, *key, name));
    }
};

QTEST_GUILESS_MAIN(TestSignature)
#include "tst_signature.moc"
