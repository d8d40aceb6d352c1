/*
 * Checks how a folder and a sound path are joined, how a picked file is turned into a path
 * relative to a folder, and which paths count as files; it also looks up functions in shared
 * libraries. Qt Test runs a slot once per row that its _data partner adds, and QFETCH reads the
 * columns of the current row by name. Joining and shortening are pure text work here, so those
 * rows name folders that need not exist. The program folder is state of the whole process:
 * resolveSoundPath sets it before reading it, and the other slots pass their folders as arguments.
 */
#include "common/DllLoader.h"
#include "common/Paths.h"
#include "common/ProgramFolder.h"

#include <QTemporaryDir>
#include <QTest>

using namespace quenwick;

class PathsTest : public QObject {
    Q_OBJECT
private slots:
    void combine_data();
    void combine();
    void relative_data();
    void relative();
    void relativeRoundTrip();
    void resolveSoundPath();
    void fileExistsOnlyForFiles();
    void loadDllFunction_data();
    void loadDllFunction();
};

void PathsTest::combine_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("default sound, backslashes") << "/opt/q/"
                                                << R"(res\sounds\Default\error.mp3)"
                                                << "/opt/q/res/sounds/Default/error.mp3";
    QTest::newRow("folder without trailing separator") << "/opt/q"
                                                       << "a.mp3"
                                                       << "/opt/q/a.mp3";
    QTest::newRow("absolute path unchanged") << "/opt/q/"
                                             << "/usr/share/x.wav"
                                             << "/usr/share/x.wav";
    QTest::newRow("absolute path is cleaned") << "/opt/q/"
                                              << "/usr/./share/../x.wav"
                                              << "/usr/x.wav";
    QTest::newRow("dot steps") << "/opt/q/"
                               << "./res/./a.mp3"
                               << "/opt/q/res/a.mp3";
    QTest::newRow("dotdot steps") << "/opt/q/bin/"
                                  << "../sounds/a.mp3"
                                  << "/opt/q/sounds/a.mp3";
    // The first ".." removes opt; the other two find nothing left to remove and are dropped
    // instead of staying in the result.
    QTest::newRow("dotdot above the root stays at the root") << "/opt/"
                                                             << "../../../x"
                                                             << "/x";
    // An empty path gives the folder with a trailing separator, whether or not the folder was
    // passed with one.
    QTest::newRow("empty path is the folder") << "/opt/q/"
                                              << ""
                                              << "/opt/q/";
    QTest::newRow("empty path, folder without separator") << "/opt/q"
                                                          << ""
                                                          << "/opt/q/";
    // The raw string holds two backslashes, so a doubled separator is collapsed in the path as
    // well as in the folder.
    QTest::newRow("doubled separators") << "/opt//q/"
                                        << R"(res\\a.mp3)"
                                        << "/opt/q/res/a.mp3";
    // A drive letter makes a path absolute on every platform, since this row stands outside any
    // platform check. The folder is dropped, but the backslashes still become slashes.
    QTest::newRow("drive path absolute") << "/opt/q/"
                                         << R"(C:\Sounds\a.wav)"
                                         << "C:/Sounds/a.wav";
    QTest::newRow("windows folder") << R"(C:\Program Files\Q\)"
                                    << R"(res\a.mp3)"
                                    << "C:/Program Files/Q/res/a.mp3";
    QTest::newRow("mixed separators") << R"(/opt\q)"
                                      << "res/sounds\\a.mp3"
                                      << "/opt/q/res/sounds/a.mp3";
}

void PathsTest::combine() {
    QFETCH(QString, folder);
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(combinePath(folder, path), expected);
}

void PathsTest::relative_data() {
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("expected");
    QTest::newRow("below the folder") << "/opt/q/"
                                      << "/opt/q/res/sounds/a.mp3"
                                      << "res/sounds/a.mp3";
    QTest::newRow("in the folder") << "/opt/q/"
                                   << "/opt/q/a.mp3"
                                   << "a.mp3";
    QTest::newRow("beside the folder") << "/opt/q/"
                                       << "/opt/other/a.mp3"
                                       << "../other/a.mp3";
    QTest::newRow("in the parent") << "/opt/q/"
                                   << "/opt/a.mp3"
                                   << "../a.mp3";
    // Nothing is shared below the root, so each of the three folders opt, q and bin costs one
    // "../" before the path leads down to the file.
    QTest::newRow("far away") << "/opt/q/bin/"
                              << "/home/u/a.mp3"
                              << "../../../home/u/a.mp3";
#ifdef Q_OS_WIN
    // Windows ignores case in file names, so Opt and opt are one folder there and no step up is
    // needed.
    QTest::newRow("folder names compare without case") << "/Opt/Q/"
                                                       << "/opt/q/res/a.mp3"
                                                       << "res/a.mp3";
#else
    // Another folder where case counts: the relative path must still lead to the picked file.
    QTest::newRow("folder names differing in case") << "/Opt/Q/"
                                                    << "/opt/q/res/a.mp3"
                                                    << "../../opt/q/res/a.mp3";
#endif
    // Folders are compared by whole names: "/opt/q" begins "/opt/qq" as text, yet the result must
    // leave q by one step and enter qq.
    QTest::newRow("name that starts like the folder") << "/opt/q/"
                                                      << "/opt/qq/a.mp3"
                                                      << "../qq/a.mp3";
    // No relative path leads from one drive to another, so the file comes back exactly as passed,
    // backslashes included.
    QTest::newRow("another drive keeps the full path") << R"(C:\Q\)"
                                                       << R"(D:\Sounds\a.wav)"
                                                       << R"(D:\Sounds\a.wav)";
    // Drive letters match without regard to case on every platform, unlike the folder names above,
    // and the result uses slashes.
    QTest::newRow("same drive, other case") << R"(C:\Q\)"
                                            << R"(c:\Q\res\a.wav)"
                                            << "res/a.wav";
}

void PathsTest::relative() {
    QFETCH(QString, base);
    QFETCH(QString, file);
    QFETCH(QString, expected);
    QCOMPARE(extractRelativePath(base, file), expected);
}

void PathsTest::relativeRoundTrip() {
    // What the options dialog stores must lead back to the picked file.
    const QString base = QStringLiteral("/srv/app/q/");
    // The files lie below the base, in a neighbouring folder and in the root. The last becomes
    // "../../../z.ogg", and joining it to the three-level base gives "/z.ogg" again.
    for (const QString& file : {QStringLiteral("/srv/app/q/res/x.mp3"), QStringLiteral("/srv/other/y.wav"),
                                QStringLiteral("/z.ogg")})
        QCOMPARE(combinePath(base, extractRelativePath(base, file)), file);
}

void PathsTest::resolveSoundPath() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The path is set without a trailing separator, and the next check expects programFolder() to
    // end in one. The folder stays set after this slot, although the temporary directory is
    // removed on return, so a later test that needs it must set its own.
    setProgramFolder(dir.path());
    QCOMPARE(programFolder(), dir.path() + u'/');
    // No such file is created: resolving yields a path without asking whether anything is there.
    QCOMPARE(ResolveSoundPath(QStringLiteral(R"(res\sounds\Default\error.mp3)")),
             dir.path() + QStringLiteral("/res/sounds/Default/error.mp3"));
    // An empty sound path resolves to the program folder, which does exist. Callers therefore
    // depend on fileExists refusing directories to tell an empty setting from a real file.
    QCOMPARE(ResolveSoundPath(QString()), programFolder());
    QVERIFY(!fileExists(ResolveSoundPath(QString())));
}

void PathsTest::fileExistsOnlyForFiles() {
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("a.mp3")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Nothing was written, so the check that follows also shows that a file of zero bytes counts
    // as existing.
    f.close();
    QVERIFY(fileExists(f.fileName()));
    QVERIFY(!fileExists(dir.path()));
    QVERIFY(!fileExists(dir.filePath(QStringLiteral("missing.mp3"))));
}

void PathsTest::loadDllFunction_data() {
    QTest::addColumn<QString>("library");
    QTest::addColumn<QByteArray>("function");
    QTest::addColumn<bool>("found");
    // These rows name the GNU C library by its Linux file name, so they need a system that has it.
    QTest::newRow("present") << "libc.so.6" << QByteArray("strlen") << true;
    QTest::newRow("function missing") << "libc.so.6" << QByteArray("NoSuchFunction_q") << false;
    QTest::newRow("library missing") << "libno-such-library-q.so" << QByteArray("strlen") << false;
}

void PathsTest::loadDllFunction() {
    QFETCH(QString, library);
    QFETCH(QByteArray, function);
    QFETCH(bool, found);
    // Starting from a non-null value shows that a failed lookup writes null: had the address been
    // left untouched, it would still be 1 and the second comparison would fail.
    void* address = reinterpret_cast<void*>(1);
    QCOMPARE(LoadDllFunction(library, function.constData(), &address), found);
    QCOMPARE(address != nullptr, found);
    // Only a found address may be called. A failed QCOMPARE above returns from the slot, so a
    // wrong result does not get this far.
    if (found) {
        using StrLen = size_t (*)(const char*);
        // Calling the function proves that the address really is strlen, which a non-null pointer
        // alone would not.
        QCOMPARE(reinterpret_cast<StrLen>(address)("four"), size_t(4));
    }
}

QTEST_GUILESS_MAIN(PathsTest)
#include "tst_paths.moc"
