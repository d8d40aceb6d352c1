/*
 * Builds small releases in a temporary work folder, packs them with 7-Zip or bsdtar, installs them
 * into a second temporary folder that plays the installed program, and judges the result by
 * comparing snapshots taken before and after. Most of the control flow is the same: pack an
 * archive, extract it into a staging folder inside the program folder, commit, then compare.
 * Extraction and commit are separate calls, in that order, and several tests disturb the folders
 * between them. The crash tests end a forked child in the middle of a commit, or write a journal
 * by hand, and then run the recovery over what is left. The program folder is rebuilt before each
 * test and each data row, while the work folder lives through the whole run, so its parts are
 * emptied by name before they are used again.
 */
#include "tests/updater-core/Fixtures.h"
#include "updater/core/UpdateCore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace quenwick::update;

// Makes the limits known to Qt's meta type system, through which addColumn and QFETCH carry the
// limits column of refusesHostileOrDamaged.
Q_DECLARE_METATYPE(quenwick::update::ExtractLimits)

namespace {

// The same seed gives the same bytes on each run, so a failure can be repeated. Such bytes hardly
// compress, so an archive of them stays about as large as its input, which the truncated and
// flipped rows rely on.
QByteArray pseudoRandom(qsizetype size, quint32 seed) {
    // The buffer may start uninitialized because the loop below writes each of its bytes.
    QByteArray out(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (qsizetype i = 0; i < size; ++i)
        out[i] = static_cast<char>(gen.bounded(256));
    return out;
}

// An x86-ish executable body, so that the branch converters have calls to convert.
QByteArray codeLike(qsizetype size) {
    // Each round adds 14 bytes: 5 that end in the call opcode e8, a 4-byte operand, and 5 that
    // return and pad. The operand grows by 0x37 a round, so the calls differ from each other.
    QByteArray out;
    quint32 target = 0x1000;
    while (out.size() < size) {
        out += QByteArray("\x55\x48\x89\xe5\xe8", 5);
        out += QByteArray(reinterpret_cast<const char*>(&target), 4);
        // The length is passed because the last byte is a zero, which a constructor that looks for
        // the end of the string would drop.
        out += QByteArray("\x5d\xc3\x0f\x1f\x00", 5);
        target += 0x37;
    }
    // The last round may overshoot. For 150000 bytes the loop runs 10715 times and makes 150010,
    // of which the last 10 are cut here.
    out.truncate(size);
    return out;
}

} // namespace

// Qt Test runs initTestCase once and init before each test and each data row. A slot whose name
// ends in _data fills the table for the slot of the same name without that ending.
class TestStagedInstall : public QObject {
    Q_OBJECT

private:
    // Set once in initTestCase; when it is empty the whole run is skipped, so the tests may use it
    // unchecked.
    QString sevenZip_;
    QTemporaryDir work_;    // sources and archives
    QTemporaryDir program_; // the program folder of one test
    // Lies inside work_, so a snapshot of the work folder also shows a change made here.
    QString outside_;       // a folder beside the program folder

    QString prog() const { return program_.path(); }

    // Packs a folder with 7-Zip; the archive's name inside the work folder.
    QString pack7z(const QString& source, const QStringList& options, const QString& name) {
        // Gives an empty string when 7-Zip fails, so a caller has to test the result before it
        // trusts the archive. The program runs with the source folder as its working folder and
        // packs ".", which keeps the stored names relative to that folder.
        const QString archive = work_.filePath(name);
        // The command "a" adds to an archive that already exists, so one left by an earlier data
        // row would bring its old entries along.
        QFile::remove(archive);
        QStringList args{QStringLiteral("a"), QStringLiteral("-bso0"), QStringLiteral("-bsp0")};
        args += options;
        args += {archive, QStringLiteral(".")};
        if (!fixtures::run(sevenZip_, args, source))
            return QString();
        return archive;
    }

    // Packs names with bsdtar's 7-Zip writer, which keeps links and odd names as they are.
    QString packBsdtar(const QString& source, const QStringList& rewrites, const QStringList& names,
                       const QString& name) {
        // A rewrite has the form ",pattern,replacement,". Commas part the fields so that slashes
        // need no escape: ",^f$,../f," stores the file f under the name ../f. The entries go in
        // the order of names, which the tests with links and with a failing move depend on. An
        // empty result means that bsdtar failed.
        const QString archive = work_.filePath(name);
        QFile::remove(archive);
        // Without -P bsdtar would strip the leading slash of an absolute name, and the archive
        // would no longer hold the name under test.
        QStringList args{QStringLiteral("--format"), QStringLiteral("7zip"), QStringLiteral("-P")};
        for (const QString& r : rewrites)
            args += {QStringLiteral("-s"), r};
        args += {QStringLiteral("-cf"), archive};
        args += names;
        if (!fixtures::run(QStringLiteral("bsdtar"), args, source))
            return QString();
        return archive;
    }

    // Data rows of one test share a folder name, so the folder is emptied first; otherwise files
    // and links of the row before would be packed too.
    QString freshSource(const QString& name) {
        const QString dir = work_.filePath(name);
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        return dir;
    }

    // The usual way through an install, for tests that need nothing between extraction and commit.
    // An empty path from a failed pack7z call is caught at the open.
    void install(const QString& archivePath, ExtractLimits limits = {}) {
        QFile archive(archivePath);
        QVERIFY(archive.open(QIODevice::ReadOnly));
        // The object dies when this helper returns, so checks made after install also see what its
        // destructor did.
        StagedInstall inst(prog(), limits);
        inst.extract(archive);
        inst.commit();
    }

    // Some callers still hold their StagedInstall when they call this, so there the commit itself,
    // not the destructor, must have cleared both folders.
    void verifyNoLeftovers() {
        QVERIFY(!QFileInfo::exists(prog() + u'/' + QLatin1String(stagingFolderName)));
        QVERIFY(!QFileInfo::exists(prog() + u'/' + QLatin1String(backupFolderName)));
    }

private slots:
    void initTestCase() {
        // Folders the install makes get the usual modes, whatever the caller's mask.
        ::umask(022);
        sevenZip_ = fixtures::sevenZip();
        // A skip in initTestCase skips the tests of the whole class, so none of them runs with an
        // empty program path.
        if (sevenZip_.isEmpty())
            QSKIP("7-Zip is not installed");
        QVERIFY(work_.isValid());
        outside_ = work_.filePath(QStringLiteral("outside"));
        QVERIFY(QDir().mkpath(outside_));
        fixtures::writeFiles(outside_, {{QStringLiteral("secret.txt"), "outside"}});
    }

    // Each test starts from a small installed program.
    void init() {
        // A row may leave links, new files or changed modes behind, so the folder is removed whole
        // rather than put right. That takes the folder itself away too, hence the mkpath that
        // follows.
        QDir(prog()).removeRecursively();
        QVERIFY(QDir().mkpath(prog()));
        fixtures::writeFiles(prog(), {{QStringLiteral("Tolvane"), "old client"},
                                      {QStringLiteral("keep.txt"), "not in the update"},
                                      {QStringLiteral("res/sounds/error.mp3"), "old sound"},
                                      {QStringLiteral("sub/inner.txt"), "inner"}});
        QFile::setPermissions(prog() + QStringLiteral("/Tolvane"), QFile::permissions(prog() + "/Tolvane") |
                                                                       QFileDevice::ExeOwner |
                                                                       QFileDevice::ExeUser);
    }

    void installsEveryMethod_data() {
        // Each row is a list of 7-Zip switches that pack7z puts before the archive name. The files
        // are the same in each row, so a row that fails alone points to its method or filter.
        QTest::addColumn<QStringList>("options");
        QTest::newRow("LZMA") << QStringList{"-m0=LZMA"};
        QTest::newRow("LZMA2") << QStringList{"-m0=LZMA2"};
        QTest::newRow("PPMd") << QStringList{"-m0=PPMd"};
        QTest::newRow("BZip2") << QStringList{"-m0=BZip2"};
        QTest::newRow("Deflate") << QStringList{"-m0=Deflate"};
        QTest::newRow("stored") << QStringList{"-m0=Copy"};
        // Solid means that several files share one packed block, so a file can only be reached by
        // unpacking what lies before it; the next row turns that off and packs each file by
        // itself.
        QTest::newRow("solid LZMA2") << QStringList{"-ms=on", "-m0=LZMA2"};
        QTest::newRow("not solid") << QStringList{"-ms=off"};
        // BCJ2 splits code into four streams. The -mb switches bind its first three outputs to
        // coders 1, 2 and 3, the three LZMA coders, and the fourth goes into the archive as it is.
        // The reader therefore has to join several packed streams into one file.
        QTest::newRow("BCJ2") << QStringList{"-m0=BCJ2", "-m1=LZMA", "-m2=LZMA", "-m3=LZMA",
                                             "-mb0:1",   "-mb0s1:2", "-mb0s2:3"};
        QTest::newRow("BCJ and LZMA2") << QStringList{"-mf=BCJ", "-m0=LZMA2"};
    }

    // Every file arrives byte for byte with its mode; files the update does not name stay.
    void installsEveryMethod() {
        QFETCH(QStringList, options);
        const QString source = freshSource(QStringLiteral("release"));
        // The code-like file gives the BCJ and BCJ2 rows calls to convert. The empty file has no
        // packed data at all, and the names with blanks and non-ASCII letters test the way from
        // the archive's names to paths on disk.
        const QMap<QString, QByteArray> files{
            {QStringLiteral("Tolvane"), codeLike(150000)},
            {QStringLiteral("res/sounds/error.mp3"), pseudoRandom(70000, 1)},
            {QStringLiteral("res/new folder/with blank.txt"), "blank in the name"},
            {QStringLiteral("Ünïcödé/файл ñ.txt"), "non-ASCII letters"},
            {QStringLiteral("docs/empty.txt"), QByteArray()},
            {QStringLiteral("text.txt"), QByteArray("line\n").repeated(5000)},
        };
        fixtures::writeFiles(source, files);
        // Made separately, since writeFiles creates folders only on the way to a file.
        QVERIFY(QDir(source).mkpath(QStringLiteral("empty folder")));
        // This is mode 0755, set explicitly so that the mode to be restored does not hang on the
        // umask or on how the file was written.
        QVERIFY(QFile::setPermissions(source + QStringLiteral("/Tolvane"),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                          QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                          QFileDevice::ExeOther));
        const QString archive = pack7z(source, options, QStringLiteral("release.7z"));
        QVERIFY(!archive.isEmpty());

        // Has to be taken before the install. The source's snapshot is then laid over it: for a
        // name in both, such as Tolvane, the new entry replaces the old, while keep.txt and
        // sub/inner.txt keep theirs. The result is what the program folder should look like
        // afterwards.
        QMap<QString, QString> expected = fixtures::snapshot(prog());
        expected.insert(fixtures::snapshot(source));
        install(archive);

        QCOMPARE(fixtures::snapshot(prog()), expected);
        QVERIFY(QFileInfo(prog() + QStringLiteral("/Tolvane")).isExecutable());
        verifyNoLeftovers();
    }

    // An archive without the unix mode word (as made on Windows) installs readable, not executable.
    void installsWithoutModes() {
        const QString source = freshSource(QStringLiteral("plain"));
        fixtures::writeFiles(source, {{QStringLiteral("a.txt"), "a"}});
        const QString archive = pack7z(source, {"-snh-"}, QStringLiteral("plain.7z"));
        QVERIFY(!archive.isEmpty());
        install(archive);
        QCOMPARE(fixtures::readFile(prog() + QStringLiteral("/a.txt")), QByteArray("a"));
        QVERIFY(QFileInfo(prog() + QStringLiteral("/a.txt")).isReadable());
    }

    // The kind picks how the archive is built, the limits go to the StagedInstall, and the last
    // column is a piece of the error message. That piece ties a row to its own reason, so an
    // archive refused for another cause still fails the test. Rewording a message means changing
    // its row here.
    void refusesHostileOrDamaged_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<ExtractLimits>("limits");
        QTest::addColumn<QString>("because");
        const ExtractLimits normal;
        QTest::newRow("parent step") << "dotdot" << normal << "climbs";
        QTest::newRow("parent step inside") << "dotdot-inner" << normal << "climbs";
        QTest::newRow("absolute name") << "absolute" << normal << "absolute";
        QTest::newRow("symbolic link") << "symlink" << normal << "symbolic link";
        QTest::newRow("file through a link") << "through-link" << normal << "symbolic link";
        QTest::newRow("fifo") << "fifo" << normal << "neither a file";
        QTest::newRow("file through a link of the program") << "program-link" << normal << "link";
        QTest::newRow("file over a folder of the program")
            << "file-over-folder" << normal << "replace the folder";
        QTest::newRow("folder over a file of the program")
            << "folder-over-file" << normal << "needs a folder";
        QTest::newRow("file and folder of one name") << "file-and-folder" << normal << "both as a folder";
        QTest::newRow("staging name") << "reserved" << normal << "reserved";
        // The archive holds three files, Tolvane, f and z/big.bin, and the folder z as an entry of
        // its own: four entries against a limit of three.
        QTest::newRow("too many entries") << "entries" << ExtractLimits{normal.maxTotalBytes, 3} << "entries";
        // The limit is 1 MiB, while the archive unpacks to a little over 8 MiB. The zeros pack
        // down to very little, so the size of the archive file gives no hint of it.
        QTest::newRow("too many bytes")
            << "bomb" << ExtractLimits{1024 * 1024, normal.maxEntries} << "more than";
        QTest::newRow("truncated") << "truncated" << normal << "damaged";
        QTest::newRow("flipped bytes") << "flipped" << normal << "damaged";
        QTest::newRow("encrypted data") << "encrypted" << normal << "encrypted";
        QTest::newRow("encrypted names") << "encrypted-header" << normal << "encrypted";
        QTest::newRow("not an archive") << "garbage" << normal << "cannot be opened";
        QTest::newRow("empty file") << "empty" << normal << "cannot be opened";
    }

    // Nothing of a refused archive reaches the program folder, not even its staging folder.
    void refusesHostileOrDamaged() {
        QFETCH(QString, kind);
        QFETCH(ExtractLimits, limits);
        QFETCH(QString, because);
        const QString source = freshSource(QStringLiteral("hostile"));
        // A good file first, so that a refusal comes after something was staged.
        fixtures::writeFiles(source,
                             {{QStringLiteral("Tolvane"), "new client"}, {QStringLiteral("f"), "payload"}});
        QString archive;
        // Only the rows that need a well-formed archive call this: one meets a low entry limit,
        // two damage the result. The 400000 hardly compressible bytes fill most of the file, so a
        // position at a third of its size lies in packed data.
        const auto goodArchive = [&] {
            fixtures::writeFiles(source, {{QStringLiteral("z/big.bin"), pseudoRandom(400000, 7)}});
            return pack7z(source, {"-m0=LZMA2"}, QStringLiteral("good.7z"));
        };
        // In these rows the harmless file f is stored under a bad name. "../f" climbs at once;
        // "sub/../../f" first goes down one level and then up two, so it too ends above the
        // program folder although it starts with an ordinary folder.
        if (kind == u"dotdot")
            archive = packBsdtar(source, {",^f$,../f,"}, {"Tolvane", "f"}, "h.7z");
        else if (kind == u"dotdot-inner")
            archive = packBsdtar(source, {",^f$,sub/../../f,"}, {"Tolvane", "f"}, "h.7z");
        else if (kind == u"absolute")
            archive = packBsdtar(source, {",^f$," + outside_ + "/f,"}, {"Tolvane", "f"}, "h.7z");
        else if (kind == u"symlink") {
            // The link itself is packed, not the file it points to, because bsdtar stores links as
            // links.
            QVERIFY(QFile::link(outside_ + QStringLiteral("/secret.txt"), source + QStringLiteral("/link")));
            archive = packBsdtar(source, {}, {"Tolvane", "link"}, "h.7z");
        } else if (kind == u"through-link") {
            // The link d comes before d/f in the archive. An extraction that made the link and
            // then followed it would write f into the outside folder.
            QVERIFY(QFile::link(outside_, source + QStringLiteral("/d")));
            archive = packBsdtar(source, {",^f$,d/f,"}, {"Tolvane", "d", "f"}, "h.7z");
        } else if (kind == u"program-link") {
            // Here the archive is harmless in itself: plugins/f is a plain file. The link is
            // already in the program folder, so the refusal has to come from looking at what is
            // installed.
            QVERIFY(QFile::link(outside_, prog() + QStringLiteral("/plugins")));
            archive = packBsdtar(source, {",^f$,plugins/f,"}, {"Tolvane", "f"}, "h.7z");
        } else if (kind == u"fifo") {
            QVERIFY(fixtures::run(QStringLiteral("mkfifo"), {"pipe"}, source));
            archive = packBsdtar(source, {}, {"Tolvane", "pipe"}, "h.7z");
        } else if (kind == u"file-over-folder")
            archive = packBsdtar(source, {",^f$,sub,"}, {"Tolvane", "f"}, "h.7z");
        else if (kind == u"folder-over-file")
            archive = packBsdtar(source, {",^f$,keep.txt/f,"}, {"Tolvane", "f"}, "h.7z");
        else if (kind == u"file-and-folder") {
            // The name g is stored as a file and is also needed as the folder of g/f, so the two
            // entries contradict each other whatever the program folder holds.
            fixtures::writeFiles(source, {{QStringLiteral("g"), "file"}});
            archive = packBsdtar(source, {",^f$,g/f,"}, {"Tolvane", "g", "f"}, "h.7z");
        } else if (kind == u"reserved")
            archive = packBsdtar(source, {",^f$,.update-staging/f,"}, {"Tolvane", "f"}, "h.7z");
        else if (kind == u"entries")
            archive = goodArchive();
        else if (kind == u"bomb") {
            fixtures::writeFiles(source, {{QStringLiteral("zeros.bin"), QByteArray(8 * 1024 * 1024, '\0')}});
            archive = pack7z(source, {"-m0=LZMA2"}, QStringLiteral("bomb.7z"));
        } else if (kind == u"truncated" || kind == u"flipped") {
            archive = goodArchive();
            // ReadWrite keeps the contents. The object closes at the end of this branch, which
            // writes the changed byte out before the archive is opened again below.
            QFile f(archive);
            QVERIFY(f.open(QIODevice::ReadWrite));
            if (kind == u"truncated") {
                // A 7z archive keeps its header at the end, so the lost half takes the list of
                // entries with it.
                QVERIFY(f.resize(f.size() / 2));
            } else {
                QVERIFY(f.seek(f.size() / 3));
                char c = 0;
                QVERIFY(f.getChar(&c));
                // Reading the byte moved the position on by one, so it is set back in order to
                // overwrite the same byte.
                QVERIFY(f.seek(f.size() / 3));
                // An exclusive or with a value other than zero changes the byte whatever it was,
                // so this row cannot leave the archive intact by chance.
                QVERIFY(f.putChar(static_cast<char>(c ^ 0x5a)));
            }
        } else if (kind == u"encrypted")
            archive = pack7z(source, {"-pSecret"}, QStringLiteral("enc.7z"));
        else if (kind == u"encrypted-header")
            archive = pack7z(source, {"-pSecret", "-mhe=on"}, QStringLiteral("henc.7z"));
        else if (kind == u"garbage") {
            archive = work_.filePath(QStringLiteral("garbage.7z"));
            fixtures::writeFiles(work_.path(), {{QStringLiteral("garbage.7z"), pseudoRandom(5000, 3)}});
        } else if (kind == u"empty") {
            archive = work_.filePath(QStringLiteral("empty.7z"));
            fixtures::writeFiles(work_.path(), {{QStringLiteral("empty.7z"), QByteArray()}});
        }
        QVERIFY2(!archive.isEmpty(), "the test archive could not be made");

        // Taken after the branches above, because one of them puts a link into the program folder
        // that must still be there at the end.
        const auto before = fixtures::snapshot(prog());
        // Covers the sources, the archive and the outside folder, which is where the absolute name
        // and the two links to a folder would lead a write.
        const auto outsideBefore = fixtures::snapshot(work_.path());
        QFile file(archive);
        QVERIFY(file.open(QIODevice::ReadOnly));
        {
            // The inner block ends the object before the last comparisons, so they also cover what
            // its destructor leaves.
            StagedInstall inst(prog(), limits);
            try {
                inst.extract(file);
                QFAIL("the archive was accepted");
            } catch (const UpdateDamaged& e) {
                // Only UpdateDamaged is caught; another type of exception leaves the slot and
                // fails the test.
                QVERIFY2(e.message().contains(because), e.what());
            }
            // Checked while the object still lives: the failed extraction has to remove the
            // staging folder itself and not leave that to the destructor.
            QVERIFY(!QFileInfo::exists(inst.stagingFolder()));
            // A caller that ignores the failed extraction must not be able to install part of an
            // archive, so the commit has to throw as well.
            QVERIFY_THROWS_EXCEPTION(UpdateDamaged, inst.commit());
        }
        QCOMPARE(fixtures::snapshot(prog()), before);
        QCOMPARE(fixtures::snapshot(work_.path()), outsideBefore);
    }

    void failedMoveRestores_data() {
        QTest::addColumn<QString>("obstacle");
        QTest::newRow("folder where the last file goes") << "folder";
        QTest::newRow("unwritable folder") << "unwritable";
    }

    // A move that fails halfway through puts back what was replaced and removes what was added.
    void failedMoveRestores() {
        QFETCH(QString, obstacle);
        const QString source = freshSource(QStringLiteral("partial"));
        // The files mix the two things a rollback has to undo: Tolvane, the sound and
        // sub/inner.txt replace installed files, while added/new.txt comes with a folder of its
        // own and zz-last.txt is new.
        fixtures::writeFiles(source, {{QStringLiteral("Tolvane"), "new client"},
                                      {QStringLiteral("added/new.txt"), "new"},
                                      {QStringLiteral("res/sounds/error.mp3"), "new sound"},
                                      {QStringLiteral("sub/inner.txt"), "new inner"},
                                      {QStringLiteral("zz-last.txt"), "last"}});
        // bsdtar keeps the order given, so the obstacle is met after the other moves.
        const QString archive = packBsdtar(
            source, {}, {"Tolvane", "added/new.txt", "res/sounds/error.mp3", "sub/inner.txt", "zz-last.txt"},
            "partial.7z");
        QVERIFY(!archive.isEmpty());
        QFile file(archive);
        QVERIFY(file.open(QIODevice::ReadOnly));
        StagedInstall inst(prog());
        inst.extract(file);

        // The obstacle is set up only after the extraction. A folder in the place of a file is
        // already refused by extract, as the row "file over a folder of the program" shows, and
        // then the commit would never start.
        if (obstacle == u"folder") {
            fixtures::writeFiles(prog(), {{QStringLiteral("zz-last.txt/blocker"), "in the way"}});
        } else {
            // The kernel does not hold the superuser to folder modes, so the commit would succeed
            // and there would be no failure to roll back.
            if (::geteuid() == 0)
                QSKIP("the superuser writes into unwritable folders");
            // Read and execute alone still let the folder be listed and its files be read, but no
            // entry in it can be made, renamed or removed.
            QVERIFY(QFile::setPermissions(prog() + QStringLiteral("/sub"),
                                          QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }
        auto before = fixtures::snapshot(prog());
        // At this point the staging folder is full, and the failed commit removes it. Its entries
        // are dropped from the expected state so that only program files are compared.
        before.removeIf(
            [](const auto& entry) { return entry.key().startsWith(QLatin1String(stagingFolderName)); });
        QVERIFY_THROWS_EXCEPTION(UpdateDamaged, inst.commit());
        QCOMPARE(fixtures::snapshot(prog()), before);
        verifyNoLeftovers();
        // Gives the write permission back, since otherwise the next init could not empty the
        // folder.
        QFile::setPermissions(prog() + QStringLiteral("/sub"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // The delete list travels in the archive but is never installed; its line ends all count.
    void keepsDeleteListAside() {
        const QString source = freshSource(QStringLiteral("withlist"));
        // The list uses three kinds of line end and has none after the last name. It must give
        // four lines: "\r\n" counts as one end, not as two with an empty line between them. None
        // of the four names exists in the program folder, so applying the list changes nothing
        // here. The file in docs is an ordinary one and has to be installed.
        fixtures::writeFiles(source,
                             {{QStringLiteral("Tolvane"), "new client"},
                              {QString::fromLatin1(deleteListName), "a.txt\r\nsub/b.txt\nc.txt\rd.txt"},
                              {QStringLiteral("docs/updscript.dat"), "not the list"}});
        const QString archive = pack7z(source, {}, QStringLiteral("withlist.7z"));
        QFile file(archive);
        QVERIFY(file.open(QIODevice::ReadOnly));
        StagedInstall inst(prog());
        QVERIFY(!inst.hasDeleteList());
        inst.extract(file);
        inst.commit();
        QVERIFY(inst.hasDeleteList());
        // The lines are asked for after the commit, when the staging folder is already gone, so
        // the object must hold them itself.
        QCOMPARE(inst.deleteListLines(), (QStringList{"a.txt", "sub/b.txt", "c.txt", "d.txt"}));
        QVERIFY(!QFileInfo::exists(prog() + u'/' + QLatin1String(deleteListName)));
        QCOMPARE(fixtures::readFile(prog() + QStringLiteral("/docs/updscript.dat")),
                 QByteArray("not the list"));
        verifyNoLeftovers();
    }

    // Left-overs of a crashed run are cleared first; a staging folder that is a link is removed as
    // a link, never followed.
    void clearsLeftovers() {
        // This backup has no journal, so there is nothing to roll back: the stale Tolvane must be
        // thrown away and not put back into the program.
        fixtures::writeFiles(prog(), {{QString::fromLatin1(backupFolderName) + "/Tolvane", "stale"}});
        QVERIFY(QFile::link(outside_, prog() + u'/' + QLatin1String(stagingFolderName)));
        // Removing the staging link must take the link alone; emptying it as a folder would delete
        // secret.txt, and this snapshot would show it.
        const auto outsideBefore = fixtures::snapshot(outside_);
        const QString source = freshSource(QStringLiteral("plain2"));
        fixtures::writeFiles(source, {{QStringLiteral("Tolvane"), "new client"}});
        install(pack7z(source, {}, QStringLiteral("plain2.7z")));
        QCOMPARE(fixtures::readFile(prog() + QStringLiteral("/Tolvane")), QByteArray("new client"));
        QCOMPARE(fixtures::snapshot(outside_), outsideBefore);
        verifyNoLeftovers();
    }

    // A commit stopped after any of its steps, as a kill would stop it (no destructor, no clean-up),
    // leaves every program file in place; the next start's recovery then gives the old release
    // byte for byte with its modes, or the new one once the journal was gone.
    void stopsAfterEveryStep() {
        // Rebuilds the old release before each round, because each stopped commit and its recovery
        // change the folder. The set has a file for each fate: replaced, deleted by the list, and
        // left alone.
        const auto oldRelease = [this] {
            QDir(prog()).removeRecursively();
            QDir().mkpath(prog());
            fixtures::writeFiles(prog(), {{QStringLiteral("Tolvane"), "old client"},
                                          {QStringLiteral("update"), "old updater"},
                                          {QStringLiteral("keep.txt"), "not in the update"},
                                          {QStringLiteral("gone.txt"), "the list deletes it"},
                                          {QStringLiteral("res/sounds/error.mp3"), "old sound"},
                                          {QStringLiteral("sub/old.txt"), "the list deletes it too"}});
            QFile::setPermissions(prog() + QStringLiteral("/Tolvane"),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                      QFileDevice::ReadGroup | QFileDevice::ExeGroup);
            // A file the update does not touch, with the unusual mode 0400, which has to be the
            // same after the recovery.
            QFile::setPermissions(prog() + QStringLiteral("/keep.txt"), QFileDevice::ReadOwner);
            // The link is relative and the update brings a plain file of the same name, so a
            // rollback has to bring back a link and not a copy of keep.txt.
            QFile::link(QStringLiteral("keep.txt"), prog() + QStringLiteral("/current"));
        };
        const QString source = freshSource(QStringLiteral("journaled"));
        fixtures::writeFiles(source, {{QStringLiteral("Tolvane"), codeLike(20000)},
                                      {QStringLiteral("update"), "new updater"},
                                      {QStringLiteral("current"), "a file where a link was"},
                                      {QStringLiteral("res/sounds/error.mp3"), "new sound"},
                                      {QStringLiteral("added/deep/new.txt"), "new"},
                                      {QString::fromLatin1(deleteListName), "gone.txt\nsub/old.txt\n"}});
        QFile::setPermissions(source + QStringLiteral("/Tolvane"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString archivePath = pack7z(source, {}, QStringLiteral("journaled.7z"));
        QVERIFY(!archivePath.isEmpty());

        // Runs the commit in a child process that ends after step `stopAt`; true when it stopped.
        const auto commitStoppingAt = [&](int stopAt) {
            // The hook is set in the child alone, so the parent's own state stays as it was.
            // Ending with _exit runs no destructors and no exit handlers, which is how the stop
            // resembles a kill. Exit code 0 means that the wanted step was reached, 1 that the
            // commit ran to its end.
            const pid_t child = ::fork();
            if (child == 0) {
                QFile archive(archivePath);
                archive.open(QIODevice::ReadOnly);
                StagedInstall::setCommitStepHook([stopAt](int step) {
                    if (step == stopAt)
                        ::_exit(0);
                });
                StagedInstall inst(prog());
                inst.extract(archive);
                inst.commit();
                ::_exit(1);
            }
            int status = 0;
            ::waitpid(child, &status, 0);
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        };

        oldRelease();
        const auto before = fixtures::snapshot(prog());
        // Steps count from 1, so 0 matches none and the commit runs through. That gives the
        // snapshot of the new release, against which the rounds below are measured.
        QVERIFY(!commitStoppingAt(0));
        const auto after = fixtures::snapshot(prog());
        // Were the two releases alike, the comparisons in the loop could not tell a rollback from
        // a finished update.
        QVERIFY(after != before);
        QVERIFY(!after.contains(QStringLiteral("gone.txt")) &&
                after.contains(QStringLiteral("added/deep/new.txt")));

        int stops = 0;
        // Has no upper bound of its own, so new steps are covered without a change here. With 12
        // steps, rounds 1 to 12 stop and round 13 runs through, which ends the loop.
        for (int stopAt = 1;; ++stopAt) {
            oldRelease();
            if (!commitStoppingAt(stopAt))
                break;
            ++stops;
            // Checked before the recovery: the recovery is started by these programs, so a crash
            // that left either of them missing could not be mended.
            QVERIFY2(QFileInfo::exists(prog() + QStringLiteral("/Tolvane")) &&
                         QFileInfo::exists(prog() + QStringLiteral("/update")),
                     qPrintable(QStringLiteral("a program file is missing after step %1").arg(stopAt)));
            // Has to be read before the recovery, which clears the journal away. While the journal
            // is there the update counts as unfinished and the old release is due; once it is gone
            // the new one is.
            const bool journalLeft =
                QFileInfo::exists(prog() + u'/' + QLatin1String(backupFolderName) + u'/' +
                                  QLatin1String(quenwick::updateNames::journalFile));
            quenwick::recoverInterruptedUpdate(prog());
            QVERIFY2(fixtures::snapshot(prog()) == (journalLeft ? before : after),
                     qPrintable(QStringLiteral("not the %1 release after step %2")
                                    .arg(journalLeft ? QStringLiteral("old") : QStringLiteral("new"))
                                    .arg(stopAt)));
            // A second start finds nothing more to do.
            QCOMPARE(quenwick::recoverInterruptedUpdate(prog()), quenwick::Recovery::Clean);
        }
        // If the hook were never called, the loop would end in its first round without having
        // tested anything; this turns that into a failure.
        QVERIFY2(stops >= 10, "the commit has fewer steps than expected");
        StagedInstall::setCommitStepHook({});
    }

    void rollbackNeverPassesThroughLinks_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("added file below a link to outside") << "added";
        QTest::newRow("replaced file below a link to outside") << "replaced";
        QTest::newRow("made folder below a link to outside") << "made";
        QTest::newRow("backup's files folder a link to outside") << "backup-files";
        QTest::newRow("folder inside the backup's files a link to outside") << "backup-inner";
        QTest::newRow("backup folder a link to outside") << "backup";
        QTest::newRow("staging folder a link") << "staging";
    }

    // A journal whose way leads through a link is not followed at all: nothing outside the program
    // folder is deleted or moved, nothing inside changes, and the backup stays for a person to look
    // at, so the updater will not start over it either.
    void rollbackNeverPassesThroughLinks() {
        QFETCH(QString, kind);
        // Stands for a folder outside the program and holds something for each kind of damage: a
        // file to delete, files to move or overwrite, and an empty folder to remove.
        const QString outside = freshSource(QStringLiteral("beyond"));
        fixtures::writeFiles(outside, {{QStringLiteral("x"), "outside"},
                                       {QStringLiteral("Tolvane"), "outside client"},
                                       {QStringLiteral("sounds/error.mp3"), "outside sound"}});
        QVERIFY(QDir(outside).mkdir(QStringLiteral("made")));
        const QString backup = prog() + u'/' + QLatin1String(backupFolderName);
        const QString lnk = prog() + QStringLiteral("/lnk");
        // The journal is put together by hand and written with its own encoder, so the recovery
        // can read it and has only the links to object to.
        quenwick::UpdateJournal journal;
        QMap<QString, QByteArray> copies;
        QString linkedBackupPart; // the part of the backup that is a link to outside
        if (kind == u"added") {
            // Undoing an added file means deleting it, so a rollback that followed lnk would
            // delete x in the outside folder.
            journal.added << QStringLiteral("lnk/x");
            QVERIFY(QFile::link(outside, lnk));
        } else if (kind == u"replaced") {
            journal.replaced << QStringLiteral("lnk/Tolvane");
            // Undoing a replaced file means moving its backup copy home. Through lnk that would
            // overwrite the outside Tolvane with "old client".
            copies.insert(QStringLiteral("lnk/Tolvane"), "old client");
            QVERIFY(QFile::link(outside, lnk));
        } else if (kind == u"made") {
            // Undoing a made folder means removing it; the outside one is empty, so nothing but
            // the check on links would keep it.
            journal.madeFolders << QStringLiteral("lnk/made");
            QVERIFY(QFile::link(outside, lnk));
        } else if (kind == u"backup-files") {
            // Now the source of the move is the trap: with files a link, the backup copy of
            // Tolvane is the outside client, which would be moved into the program.
            journal.replaced << QStringLiteral("Tolvane");
            linkedBackupPart = QStringLiteral("files");
        } else if (kind == u"backup-inner") {
            journal.replaced << QStringLiteral("res/sounds/error.mp3");
            // One level deeper: files/res leads outside, so files/res/sounds/error.mp3 is the
            // outside folder's sounds/error.mp3.
            linkedBackupPart = QStringLiteral("files/res");
        } else if (kind == u"backup") {
            journal.added << QStringLiteral("keep.txt");
            // The whole backup folder is a link here, so its journal has to be written into the
            // outside folder, and the block that builds a real backup is passed over.
            fixtures::writeFiles(outside, {{QStringLiteral("journal"), journal.encode()}});
            QVERIFY(QFile::link(outside, backup));
        } else if (kind == u"staging") {
            // The journal and backup are sound in this row. The link in place of the staging
            // folder is alone enough to stop the rollback, so keep.txt must survive.
            journal.added << QStringLiteral("keep.txt");
            QVERIFY(QFile::link(outside, prog() + u'/' + QLatin1String(stagingFolderName)));
        }
        if (kind != u"backup") {
            QVERIFY(QDir().mkpath(backup));
            if (!linkedBackupPart.isEmpty()) {
                // Makes only the parent of the linked part: the backup folder for "files", the
                // folder files for "files/res". The last name must stay free for the link.
                QVERIFY(QDir().mkpath(QFileInfo(backup + u'/' + linkedBackupPart).path()));
                QVERIFY(QFile::link(outside, backup + u'/' + linkedBackupPart));
            }
            fixtures::writeFiles(backup, {{QStringLiteral("journal"), journal.encode()}});
            fixtures::writeFiles(backup + QStringLiteral("/files"), copies);
        }

        const auto before = fixtures::snapshot(prog());
        const auto outsideBefore = fixtures::snapshot(outside);
        // Tried by both ways in: first the recovery at a program's start, then a new install,
        // whose extract must refuse to run over the backup that is left.
        QCOMPARE(quenwick::recoverInterruptedUpdate(prog()), quenwick::Recovery::Failed);
        {
            QFile archive; // never read: the rollback comes first and stops the update
            StagedInstall inst(prog());
            QVERIFY_THROWS_EXCEPTION(UpdateDamaged, inst.extract(archive));
        }
        QCOMPARE(fixtures::snapshot(prog()), before);
        QCOMPARE(fixtures::snapshot(outside), outsideBefore);
    }

    void commitNeverPassesThroughLinks_data() {
        // The part of the staging folder that is moved away; empty stands for the staging folder
        // itself.
        QTest::addColumn<QString>("moved");
        QTest::newRow("staging folder a link") << QString();
        QTest::newRow("folder inside the staging a link") << QStringLiteral("res");
    }

    // Staged files moved outside with a link left in their place are not fetched through it: the
    // program folder stays as it was and nothing outside is moved.
    void commitNeverPassesThroughLinks() {
        QFETCH(QString, moved);
        const QString source = freshSource(QStringLiteral("linked"));
        fixtures::writeFiles(source, {{QStringLiteral("Tolvane"), "new client"},
                                      {QStringLiteral("res/sounds/error.mp3"), "new sound"}});
        const QString archivePath = pack7z(source, {}, QStringLiteral("linked.7z"));
        QVERIFY(!archivePath.isEmpty());
        QFile archive(archivePath);
        QVERIFY(archive.open(QIODevice::ReadOnly));
        StagedInstall inst(prog());
        inst.extract(archive);

        auto before = fixtures::snapshot(prog());
        // The staged files are about to be moved out, so only the program's own entries are
        // expected to be the same afterwards.
        before.removeIf(
            [](const auto& entry) { return entry.key().startsWith(QLatin1String(stagingFolderName)); });
        const QString outside = freshSource(QStringLiteral("beyond"));
        const QString staged = inst.stagingFolder() + (moved.isEmpty() ? QString() : u'/' + moved);
        // Moved after a good extraction, so the content behind the link is exactly what was
        // staged. A commit that only looked for its files would find them; it has to notice the
        // link on the way.
        QVERIFY(QDir().rename(staged, outside + QStringLiteral("/staged")));
        QVERIFY(QFile::link(outside + QStringLiteral("/staged"), staged));
        // Taken after the move, so it includes the staged files. It proves both that none was
        // fetched through the link and that the clean-up removed the link without emptying its
        // target.
        const auto outsideBefore = fixtures::snapshot(outside);

        QVERIFY_THROWS_EXCEPTION(UpdateDamaged, inst.commit());
        QCOMPARE(fixtures::snapshot(prog()), before);
        QCOMPARE(fixtures::snapshot(outside), outsideBefore);
        verifyNoLeftovers();
    }

    void journalThatIsNoFileIsLeftAlone_data() {
        QTest::addColumn<QString>("journal");
        QTest::addColumn<bool>("asUpdate");
        // Two kinds of journal times two ways to start give four rows. The flag chooses between
        // recoverInterruptedUpdate and a rollback under a lock the caller took itself.
        for (const char* journal : {"pipe", "link to a journal outside"}) {
            QTest::addRow("%s, Tolvane's start", journal) << QString::fromLatin1(journal) << false;
            QTest::addRow("%s, update's start", journal) << QString::fromLatin1(journal) << true;
        }
    }

    // A journal that is no regular file is neither waited on nor followed: the start goes on, and
    // the backup stays as it is.
    void journalThatIsNoFileIsLeftAlone() {
        QFETCH(QString, journal);
        QFETCH(bool, asUpdate);
        const QString backup = prog() + u'/' + QLatin1String(backupFolderName);
        QVERIFY(QDir().mkpath(backup + QStringLiteral("/files")));
        const QString journalPath = backup + u'/' + QLatin1String(quenwick::updateNames::journalFile);
        const QString outside = freshSource(QStringLiteral("beyond"));
        if (journal == u"pipe") {
            // Opening a pipe to read blocks until somebody opens it to write, and here nobody
            // does, so a plain open of the journal would hang the start.
            QCOMPARE(::mkfifo(QFile::encodeName(journalPath).constData(), 0600), 0);
        } else {
            // This journal is valid and names keep.txt as an added file, so a recovery that
            // followed the link would delete keep.txt from the program.
            quenwick::UpdateJournal followed;
            followed.added << QStringLiteral("keep.txt");
            fixtures::writeFiles(outside, {{QStringLiteral("journal"), followed.encode()}});
            QVERIFY(QFile::link(outside + QStringLiteral("/journal"), journalPath));
        }
        const auto before = fixtures::snapshot(prog());
        const auto outsideBefore = fixtures::snapshot(outside);

        // In a child, so that a recovery stuck on the pipe is ended rather than holding the test.
        const pid_t child = ::fork();
        if (child == 0) {
            // Stays Busy when the lock cannot be had, so that case fails the comparison with
            // Failed below instead of passing unnoticed.
            quenwick::Recovery outcome = quenwick::Recovery::Busy;
            if (asUpdate) {
                quenwick::UpdateLock lock;
                if (lock.tryLock(prog()))
                    outcome = quenwick::rollBackInterruptedUpdate(prog());
            } else {
                outcome = quenwick::recoverInterruptedUpdate(prog());
            }
            ::_exit(static_cast<int>(outcome));
        }
        QVERIFY(child > 0);
        // A guard against a hang only, far beyond any normal run.
        QElapsedTimer waited;
        waited.start();
        int status = 0;
        pid_t ended = 0;
        // With WNOHANG the call gives 0 while the child runs and its process id once it has ended.
        // The parent looks every 10 ms for at most 120 seconds.
        while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && waited.elapsed() < 120000)
            QThread::msleep(10);
        // The child is killed and collected before QFAIL leaves the slot, so neither a stuck
        // process nor a zombie outlives the test.
        if (ended == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            QFAIL("the recovery still waits on the journal");
        }
        QVERIFY(WIFEXITED(status));
        // The child hands its result over as its exit code, so the enum's value is compared as a
        // number.
        QCOMPARE(WEXITSTATUS(status), static_cast<int>(quenwick::Recovery::Failed));
        QCOMPARE(fixtures::snapshot(prog()), before);
        QCOMPARE(fixtures::snapshot(outside), outsideBefore);
    }

    // Every folder whose entries the commit changed, and the new files' data, reach the disk before
    // the journal goes: a crash right after its removal must find the new release whole.
    void flushesEverythingBeforeTheJournalGoes() {
        const QString source = freshSource(QStringLiteral("flushed"));
        fixtures::writeFiles(source, {{QStringLiteral("Tolvane"), "new client"},
                                      {QStringLiteral("res/sounds/error.mp3"), "new sound"},
                                      {QStringLiteral("added/deep/new.txt"), "new"},
                                      {QString::fromLatin1(deleteListName), "sub/inner.txt\n"}});
        const QString archive = pack7z(source, {}, QStringLiteral("flushed.7z"));
        QVERIFY(!archive.isEmpty());
        // The observer appends in the order in which the events are reported, and the position in
        // this list is what the test reads as "before".
        std::vector<StagedInstall::CommitEvent> events;
        StagedInstall::setCommitObserver(
            [&events](const StagedInstall::CommitEvent& e) { events.push_back(e); });
        // The observer holds a reference to the local events, so it must not outlive this slot. A
        // destructor clears it also when a QVERIFY returns early or the install throws. It is
        // declared after events and so runs while they still exist.
        struct Unobserve {
            ~Unobserve() { StagedInstall::setCommitObserver({}); }
        } unobserve;
        install(archive);
        // Proves that the delete list was applied; without that deletion nothing would have
        // changed in sub, and its flush would not be due.
        QVERIFY(!QFileInfo::exists(prog() + QStringLiteral("/sub/inner.txt")));

        const auto removal = std::find_if(events.cbegin(), events.cend(), [](const auto& e) {
            return e.kind == StagedInstall::CommitEvent::JournalRemoved;
        });
        QVERIFY(removal != events.cend() && removal->done);
        // Searches only the events in front of the journal's removal, so a flush that came later
        // does not count, nor does one that was reported but not done.
        const auto doneBefore = [&](StagedInstall::CommitEvent::Kind kind, const QString& path) {
            return std::any_of(events.cbegin(), removal,
                               [&](const auto& e) { return e.kind == kind && e.path == path && e.done; });
        };
        // The events' paths are compared letter by letter, and the temporary folder may itself be
        // reached through a link, so the program folder's real path is used.
        const QString root = QFileInfo(prog()).canonicalFilePath();
        // The empty name is the program folder itself, where Tolvane was replaced and added was
        // made. The folder added gained deep, deep gained new.txt, sub lost inner.txt, and
        // res/sounds had its file replaced.
        for (const QString& folder : {QString(), QStringLiteral("/res/sounds"), QStringLiteral("/added"),
                                      QStringLiteral("/added/deep"), QStringLiteral("/sub")})
            QVERIFY2(
                doneBefore(StagedInstall::CommitEvent::FolderFlushed, root + folder),
                qPrintable(QStringLiteral("%1 is not flushed before the journal goes").arg(root + folder)));
        // The flush of the files' data is reported under the staging folder's path, since that is
        // where the new files lie before they are moved.
        QVERIFY(doneBefore(StagedInstall::CommitEvent::FilesFlushed,
                           root + u'/' + QLatin1String(stagingFolderName)));
    }

    // The updater replaces its own running executable.
    void replacesRunningProgram() {
        // The kernel refuses to write into an executable while it runs, so the new file has to
        // take over the name while the old one lives on for its process. The 30 seconds of sleep
        // are far longer than the install needs.
        const QString self = prog() + QStringLiteral("/update");
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), self));
        QProcess running;
        running.start(self, {QStringLiteral("30")});
        QVERIFY(running.waitForStarted());
        const QString source = freshSource(QStringLiteral("self"));
        fixtures::writeFiles(source, {{QStringLiteral("update"), "#!/bin/sh\nexit 0\n"}});
        QVERIFY(QFile::setPermissions(source + QStringLiteral("/update"), QFileDevice::ReadOwner |
                                                                              QFileDevice::WriteOwner |
                                                                              QFileDevice::ExeOwner));
        install(pack7z(source, {}, QStringLiteral("self.7z")));
        QCOMPARE(fixtures::readFile(self), QByteArray("#!/bin/sh\nexit 0\n"));
        // The old process must have outlived the replacement of its file.
        QCOMPARE(running.state(), QProcess::Running);
        running.kill();
        running.waitForFinished();
    }

    // The download's left-overs are the archive and any "archive.*" file, named in any case; other
    // names, folders and links stay, and a link is never followed.
    void downloadLeftoversAreRemoved() {
        const QString archive = QLatin1String(quenwick::updateNames::archiveFile);
        // The last name is in capitals throughout, with an ending in capitals too, so the match
        // has to ignore case also on a file system that tells the cases apart.
        const QStringList removed{archive, archive + QStringLiteral(".a1B2c3"),
                                  archive + QStringLiteral(".minisig"),
                                  archive.toUpper() + QStringLiteral(".PART")};
        // These come close without matching: the first has an x where a dot would have to follow,
        // the second has letters before the archive's name.
        const QStringList kept{archive + QStringLiteral("x"), QStringLiteral("my") + archive,
                               QStringLiteral("keep.txt")};
        for (const QString& name : removed + kept)
            fixtures::writeFiles(prog(), {{name, "bytes"}});
        // The folder and the link below have names that fit the pattern, so only their type can
        // save them.
        QVERIFY(QDir(prog()).mkdir(archive + QStringLiteral(".d")));
        QVERIFY(QFile::link(outside_ + QStringLiteral("/secret.txt"),
                            prog() + u'/' + archive + QStringLiteral(".lnk")));
        quenwick::removeDownloadLeftovers(prog());
        for (const QString& name : removed)
            QVERIFY2(!QFileInfo::exists(prog() + u'/' + name), qPrintable(name));
        for (const QString& name : kept + QStringList{archive + QStringLiteral(".d")})
            QVERIFY2(QFileInfo::exists(prog() + u'/' + name), qPrintable(name));
        // Asks for the link itself, because exists would look at the file it points to. That file
        // is read next, to show it was not touched either.
        QVERIFY(QFileInfo(prog() + u'/' + archive + QStringLiteral(".lnk")).isSymLink());
        QCOMPARE(fixtures::readFile(outside_ + QStringLiteral("/secret.txt")), QByteArray("outside"));
    }
};

// Makes a main with a core application only, so the tests run without a display. The moc file is
// included after it because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestStagedInstall)
#include "tst_stagedinstall.moc"
