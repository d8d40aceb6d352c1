/*
 * Drives the install script as a child process against a temporary home and checks the files it
 * leaves in the program folder, the menu folders and autostart. Qt Test runs the slots in the
 * order they are declared, and they share one program folder, so each starts from what the one
 * before left there. The first install happens once in the setup, the started program then creates
 * settings.ini, and that file has to survive the reinstall, the update and the uninstalls until
 * the purge. Child processes get their folders from one shared environment, while autostart
 * entries are written and read inside the test process itself.
 */
#include "client/ui/Autostart.h"
#include "tests/updater-core/Fixtures.h"
#include "updater/core/StagedInstall.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Installs this build for a user whose home, data and config folders are temporary, then upgrades,
// updates and removes it with the commands a user runs.
class TestInstall : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void folderHoldsTheRuntimeFilesOnly();
    void desktopFilesValidateAndStartTheInstalledProgram();
    void installedProgramStartsAndWritesItsSettings();
    void reinstallKeepsSettingsAndDropsFilesOfTheOldVersion();
    void updateReplacesTheInstalledPrograms();
    void uninstallKeepsOnlySettings_data();
    void uninstallKeepsOnlySettings();
    void uninstallTouchesNothingElse();
    void purgeRemovesEverything();
    void refusesAFolderOfSomethingElse();

private:
    struct Result {
        // Stays at -1 for a program that crashed or was killed, so a comparison with 0 fails for
        // those too.
        int exitCode = -1;
        QString output;
    };
    Result run(const QString& program, const QStringList& args, const QString& folder = {}) const;
    Result runInstall(const QStringList& args) const;
    QStringList filesBelow(const QString& root) const;
    QProcessEnvironment userEnvironment() const;

    // Holds everything the tests install or write for the user, and deletes it when the test
    // object goes.
    QTemporaryDir tmp_;
    // Spaces, a '$' and a '%' in the program folder's path test the desktop entry's quoting.
    QString prefix_;
    QString dataHome_;
    QString configHome_;
    // The entry, icon and metainfo lie below dataHome_, outside the program folder, so
    // filesBelow(prefix_) can't see them and they need checks of their own.
    QString entry_;
    QString icon_;
    QString metainfo_;
};

QProcessEnvironment TestInstall::userEnvironment() const {
    // Starts from the real environment so that PATH and the like stay usable, then overrides the
    // folders that would lead to the real user's files. The offscreen platform lets the graphical
    // program start without a display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), tmp_.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome_);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome_);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), tmp_.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

TestInstall::Result TestInstall::run(const QString& program, const QStringList& args,
                                     const QString& folder) const {
    QProcess process;
    process.setProcessEnvironment(userEnvironment());
    // Error output goes into the same stream as normal output, so the log of a failed run shows
    // both in the order they came.
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(program, args);
    // A run may take two minutes. After kill() the second wait lets the process end, so that its
    // exit status and remaining output can be read.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
    }
    Result result{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                  QString::fromLocal8Bit(process.readAll())};
    if (result.exitCode != 0)
        qInfo().noquote() << program << args.join(u' ') << "said:" << result.output;
    return result;
}

TestInstall::Result TestInstall::runInstall(const QStringList& args) const {
    // The arguments go to the script as a list, with no shell between, so the spaces, '$' and '%'
    // of the prefix arrive unchanged. Each call names the prefix, the uninstalling ones too.
    return run(QStringLiteral(QUENWICK_SOURCE_DIR "/scripts/install"),
               QStringList{QStringLiteral("--prefix"), prefix_} + args);
}

QStringList TestInstall::filesBelow(const QString& root) const {
    QStringList files;
    // Hidden and system entries count as well, so a stray dot file makes a comparison fail.
    // Folders are not listed, and a missing or empty root gives an empty list.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    // The iterator promises no order; sorting makes two lists comparable with QCOMPARE.
    files.sort();
    return files;
}

void TestInstall::initTestCase() {
    QVERIFY(tmp_.isValid());
    // Neither this folder nor its parent is created here, so the first install has to make both.
    prefix_ = tmp_.filePath(QStringLiteral("my programs/Quen $wick 100%"));
    dataHome_ = tmp_.filePath(QStringLiteral("data"));
    configHome_ = tmp_.filePath(QStringLiteral("config"));
    entry_ = dataHome_ + QStringLiteral("/applications/quenwick.desktop");
    icon_ = dataHome_ + QStringLiteral("/icons/hicolor/scalable/apps/quenwick.svg");
    metainfo_ = dataHome_ + QStringLiteral("/metainfo/com.zarnell.quenwick.metainfo.xml");
    QVERIFY(QDir().mkpath(tmp_.filePath(QStringLiteral("home"))));
    QVERIFY(QDir().mkpath(tmp_.filePath(QStringLiteral("runtime"))));
    // A runtime folder has to be open to its owner alone, and Qt complains about wider
    // permissions.
    QVERIFY(QFile::setPermissions(tmp_.filePath(QStringLiteral("runtime")),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // This process writes autostart entries with the program's own code: the same folder.
    qputenv("XDG_CONFIG_HOME", configHome_.toLocal8Bit());

    const Result installed = runInstall(
        {QStringLiteral("--no-build"), QStringLiteral("--build-dir"), QStringLiteral(QUENWICK_BUILD_DIR)});
    // A failure in initTestCase makes Qt Test skip the other slots, which all build on this
    // installation.
    QCOMPARE(installed.exitCode, 0);
}

void TestInstall::folderHoldsTheRuntimeFilesOnly() {
    // The expected list is partly read from the source tree, so a new icon, sound or help page
    // needs no change here. The comparison is exact: a file too many fails just as a missing one
    // does. It has to run before the program is started, because settings.ini would be one too
    // many.
    QStringList expected{QStringLiteral("Tolvane"),
                         QStringLiteral("update"),
                         QStringLiteral("fetch"),
                         QStringLiteral("quenwick-media.so"),
                         QStringLiteral("install_manifest.txt"),
                         QStringLiteral("res/loading/loading.gif")};
    const QString res = QStringLiteral(QUENWICK_SOURCE_DIR "/res/");
    for (const QString& svg : QDir(res + QStringLiteral("icons")).entryList({QStringLiteral("*.svg")}))
        expected << QStringLiteral("res/icons/") + svg;
    for (const QString& mp3 :
         QDir(res + QStringLiteral("sounds/Default")).entryList({QStringLiteral("*.mp3")}))
        expected << QStringLiteral("res/sounds/Default/") + mp3;
    // The help pages lie below res in the source tree but directly below the program folder once
    // installed.
    for (const QString& page : QDir(res + QStringLiteral("tolvane.help")).entryList(QDir::Files))
        expected << QStringLiteral("tolvane.help/") + page;
    expected.sort();
    QCOMPARE(filesBelow(prefix_), expected);
    // filesBelow() can't show an empty folder, so folders are walked separately and each must
    // contain something.
    QDirIterator folders(prefix_, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (folders.hasNext()) {
        const QString folder = folders.next();
        QVERIFY2(!QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 qPrintable(folder));
    }

    for (const QString& program :
         {QStringLiteral("Tolvane"), QStringLiteral("update"), QStringLiteral("fetch")})
        QVERIFY2(QFileInfo(prefix_ + u'/' + program).isExecutable(), qPrintable(program));
    QCOMPARE(fixtures::readFile(icon_), fixtures::readFile(res + QStringLiteral("icons/app.svg")));
}

void TestInstall::desktopFilesValidateAndStartTheInstalledProgram() {
    QCOMPARE(run(QStringLiteral("desktop-file-validate"), {entry_}).exitCode, 0);
    // Without --no-net the validator would try to reach the links in the metainfo, and the result
    // would depend on the network.
    QCOMPARE(run(QStringLiteral("appstreamcli"),
                 {QStringLiteral("validate"), QStringLiteral("--no-net"), metainfo_})
                 .exitCode,
             0);

    // The Exec line as the Desktop Entry rules read it back: string escapes, then the quoting.
    const QString text = QString::fromUtf8(fixtures::readFile(entry_));
    const QString tolvane = prefix_ + QStringLiteral("/Tolvane");
    QString quoted = tolvane;
    // Inside a quoted Exec argument '$' needs a backslash, and a literal '%' is doubled because a
    // single one starts a field code.
    quoted.replace(u'$', QStringLiteral("\\$")).replace(u'%', QStringLiteral("%%"));
    quoted = u'"' + quoted + u'"';
    // This has to come after the '$' step, since the backslash added there must be doubled too.
    // The folder name "Quen $wick 100%" first becomes "Quen \$wick 100%%" and ends up in the file
    // as "Quen \\$wick 100%%".
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    QVERIFY2(text.contains(QStringLiteral("\nExec=") + quoted + u'\n'), qPrintable(text));
    // TryExec holds a plain path and no command line, so neither quotes nor doubled percent signs
    // belong in it.
    QVERIFY(text.contains(QStringLiteral("\nTryExec=") + tolvane + u'\n'));
    // The icon is given by its theme name, which leads to the file at icon_ through the hicolor
    // folder.
    QVERIFY(text.contains(QStringLiteral("\nIcon=quenwick\n")));
}

void TestInstall::installedProgramStartsAndWritesItsSettings() {
    const QString settings = prefix_ + QStringLiteral("/settings.ini");
    // Proves that the install brings no settings of its own, so the file seen below comes from the
    // started program.
    QVERIFY(!QFile::exists(settings));
    QProcess tolvane;
    tolvane.setProcessEnvironment(userEnvironment());
    tolvane.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The working folder differs from the program folder, so settings written relative to the
    // current folder would not be found at the expected path.
    tolvane.setWorkingDirectory(tmp_.path());
    tolvane.start(prefix_ + QStringLiteral("/Tolvane"), {});
    QVERIFY(tolvane.waitForStarted());
    // It then waits in its first-run question, which nobody answers offscreen.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(settings).size() > 0, 30000);
    tolvane.terminate();
    QVERIFY2(tolvane.waitForFinished(30000),
             "Tolvane did not end on SIGTERM while its first-run question was open");
    // A process that the signal itself ended would report CrashExit; NormalExit shows that the
    // program handled SIGTERM and left by itself.
    QCOMPARE(tolvane.exitStatus(), QProcess::NormalExit);
    // Either group is enough, as the test only needs to know that real settings were written.
    QVERIFY(fixtures::readFile(settings).contains("[Options]") ||
            fixtures::readFile(settings).contains("[Alerts]"));
}

void TestInstall::reinstallKeepsSettingsAndDropsFilesOfTheOldVersion() {
    const QString settings = prefix_ + QStringLiteral("/settings.ini");
    // The file is compared byte by byte after the reinstall, so even a change of the CRLF line
    // ends would show.
    const QByteArray changed = "[Options]\r\nUsername=someone\r\n";
    {
        // The block closes the file, which flushes it to disk before the script runs. The manifest
        // below gets the same treatment.
        QFile file(settings);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(changed);
    }
    // A file an older version installed and this one no longer has, and one the user added.
    const QString old = QStringLiteral("res/icons/retired.svg");
    // Only the retired icon is entered in the manifest afterwards. That entry is what tells a file
    // of the old version from the sound the user added.
    fixtures::writeFiles(prefix_, {{old, "<svg/>"}, {QStringLiteral("res/sounds/mine.mp3"), "mp3"}});
    {
        QFile manifest(prefix_ + QStringLiteral("/install_manifest.txt"));
        QVERIFY(manifest.open(QIODevice::Append));
        manifest.write(old.toUtf8() + '\n');
    }
    const QStringList before = filesBelow(prefix_);

    QCOMPARE(runInstall({QStringLiteral("--no-build"), QStringLiteral("--build-dir"),
                         QStringLiteral(QUENWICK_BUILD_DIR)})
                 .exitCode,
             0);
    QCOMPARE(fixtures::readFile(settings), changed);
    // Removing one entry keeps the sorted order, so the expected list is exactly the old one
    // without retired.svg; mine.mp3 and settings.ini have to remain.
    QStringList after = before;
    after.removeOne(old);
    QCOMPARE(filesBelow(prefix_), after);
}

void TestInstall::updateReplacesTheInstalledPrograms() {
    const QString sevenZip = fixtures::sevenZip();
    if (sevenZip.isEmpty())
        QSKIP("7-Zip is not installed");
    QTemporaryDir release;
    QVERIFY(release.isValid());
    const QString content = release.filePath(QStringLiteral("content"));
    // The release leaves out the help, so the test can also show that an update keeps installed
    // files its archive lacks.
    fixtures::writeFiles(content, {{QStringLiteral("Tolvane"), "#!/bin/sh\necho Tolvane 1.1\n"},
                                   {QStringLiteral("update"), "#!/bin/sh\necho update 1.1\n"},
                                   {QStringLiteral("res/icons/app.svg"), "<svg/>"}});
    for (const QString& program : {QStringLiteral("Tolvane"), QStringLiteral("update")})
        QVERIFY(QFile::setPermissions(content + u'/' + program, QFile::ReadOwner | QFile::WriteOwner |
                                                                    QFile::ExeOwner | QFile::ReadGroup |
                                                                    QFile::ExeGroup));
    const QString archivePath = release.filePath(QStringLiteral("tolvane_1.1.7z"));
    // 7-Zip runs inside the content folder, so the archive names start at Tolvane, update and res,
    // the layout of the program folder.
    QVERIFY(fixtures::run(sevenZip,
                          {QStringLiteral("a"), QStringLiteral("-t7z"), QStringLiteral("-bso0"),
                           QStringLiteral("-bsp0"), archivePath, QStringLiteral("Tolvane"),
                           QStringLiteral("update"), QStringLiteral("res")},
                          content));
    const QByteArray settingsBefore = fixtures::readFile(prefix_ + QStringLiteral("/settings.ini"));
    const QByteArray helpBefore =
        fixtures::readFile(prefix_ + QStringLiteral("/tolvane.help/tolvane.help.html"));

    QFile archive(archivePath);
    QVERIFY(archive.open(QIODevice::ReadOnly));
    quenwick::update::StagedInstall install(prefix_);
    // extract() comes first and commit() second. The class is used directly here, without starting
    // the installed updater.
    install.extract(archive);
    install.commit();

    for (const QString& program : {QStringLiteral("Tolvane"), QStringLiteral("update")}) {
        const QString path = prefix_ + u'/' + program;
        QCOMPARE(fixtures::readFile(path), fixtures::readFile(content + u'/' + program));
        QVERIFY(QFileInfo(path).isExecutable());
    }
    QCOMPARE(fixtures::readFile(prefix_ + QStringLiteral("/res/icons/app.svg")), QByteArray("<svg/>"));
    QCOMPARE(fixtures::readFile(prefix_ + QStringLiteral("/settings.ini")), settingsBefore);
    QCOMPARE(fixtures::readFile(prefix_ + QStringLiteral("/tolvane.help/tolvane.help.html")), helpBefore);
    // Once the commit is done, neither the staging nor the backup folder may be left behind.
    QVERIFY(!QFileInfo::exists(install.stagingFolder()));
    QVERIFY(!QFileInfo::exists(install.backupFolder()));
}

void TestInstall::uninstallKeepsOnlySettings_data() {
    QTest::addColumn<QString>("autostartProgram");
    QTest::addColumn<bool>("autostartRemoved");
    // The empty program stands for the Tolvane in prefix_, which the test fills in.
    QTest::newRow("autostart of this installation goes") << QString() << true;
    QTest::newRow("autostart of another installation stays")
        << QStringLiteral("/opt/elsewhere/Tolvane") << false;
}

void TestInstall::uninstallKeepsOnlySettings() {
    QFETCH(QString, autostartProgram);
    QFETCH(bool, autostartRemoved);
    const QString program =
        autostartProgram.isEmpty() ? prefix_ + QStringLiteral("/Tolvane") : autostartProgram;
    // The entry as the options dialog writes it.
    quenwick::platform::writeRunValue({QStringLiteral("Quenwick"), QStringLiteral("Zarnell Quenwick"),
                                       program, prefix_ + QStringLiteral("/res/icons/app.svg")});
    // Without this check the row that expects a removed entry would also pass if none had been
    // written.
    QVERIFY(quenwick::platform::isInStartup(QStringLiteral("Quenwick")));
    // A sound the user put into the folder.
    const QString mine = QStringLiteral("res/sounds/mine.mp3");
    fixtures::writeFiles(prefix_, {{mine, "mp3"}});

    // The first row finds the installation of the earlier tests. Its uninstall removes the
    // manifest, so the second row installs again, into a folder that already holds settings.ini
    // and the user's sound but no manifest.
    if (!QFile::exists(prefix_ + QStringLiteral("/install_manifest.txt")))
        QCOMPARE(runInstall({QStringLiteral("--no-build"), QStringLiteral("--build-dir"),
                             QStringLiteral(QUENWICK_BUILD_DIR)})
                     .exitCode,
                 0);

    QCOMPARE(runInstall({QStringLiteral("--uninstall")}).exitCode, 0);
    QCOMPARE(quenwick::platform::isInStartup(QStringLiteral("Quenwick")), !autostartRemoved);
    // What the user added is theirs to remove.
    QCOMPARE(filesBelow(prefix_), (QStringList{mine, QStringLiteral("settings.ini")}));
    // With the user's sound gone, the listing below includes folders and so shows whether the
    // uninstall left an empty one, such as tolvane.help.
    QVERIFY(QDir(prefix_ + QStringLiteral("/res")).removeRecursively());
    QCOMPARE(QDir(prefix_).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("settings.ini")});
    for (const QString& file : {entry_, icon_, metainfo_})
        QVERIFY2(!QFile::exists(file), qPrintable(file));
    // The entry of the other installation survives its row, so it is cleared here to keep it out
    // of later tests.
    quenwick::platform::deleteRunValue(QStringLiteral("Quenwick"));
}

void TestInstall::uninstallTouchesNothingElse() {
    QCOMPARE(runInstall({QStringLiteral("--no-build"), QStringLiteral("--build-dir"),
                         QStringLiteral(QUENWICK_BUILD_DIR)})
                 .exitCode,
             0);
    // A manifest that names files outside the folder, and a menu entry another installation
    // has written since (with its icon and description).
    const QString outside = tmp_.filePath(QStringLiteral("victim.txt"));
    const QString otherEntry = dataHome_ + QStringLiteral("/applications/other.desktop");
    fixtures::writeFiles(tmp_.path(), {{QStringLiteral("victim.txt"), "keep"}});
    fixtures::writeFiles(dataHome_, {{QStringLiteral("applications/other.desktop"), "keep"}});
    {
        QFile manifest(prefix_ + QStringLiteral("/install_manifest.txt"));
        QVERIFY(manifest.open(QIODevice::Append));
        // The relative and the first absolute line name the same file: two steps up from "my
        // programs/Quen $wick 100%" is the temporary folder, where victim.txt lies. The last line
        // names a menu entry below the data folder.
        manifest.write("../../victim.txt\n" + outside.toUtf8() + '\n' + otherEntry.toUtf8() + '\n');
    }
    // The Exec path points to another folder than prefix_, which marks the menu entry as belonging
    // to another installation.
    const QByteArray entryOfOther =
        "[Desktop Entry]\nType=Application\nName=Quenwick\nExec=/opt/Quenwick/Tolvane\n";
    {
        QFile entry(entry_);
        QVERIFY(entry.open(QIODevice::WriteOnly | QIODevice::Truncate));
        entry.write(entryOfOther);
    }

    QCOMPARE(runInstall({QStringLiteral("--uninstall")}).exitCode, 0);
    QCOMPARE(fixtures::readFile(outside), QByteArray("keep"));
    QCOMPARE(fixtures::readFile(otherEntry), QByteArray("keep"));
    QCOMPARE(fixtures::readFile(entry_), entryOfOther);
    // The icon and metainfo stay along with the entry, because the other installation's entry
    // relies on them.
    QVERIFY(QFile::exists(icon_));
    QVERIFY(QFile::exists(metainfo_));
    QCOMPARE(filesBelow(prefix_), QStringList{QStringLiteral("settings.ini")});
    // The uninstall rightly left these, so the test removes them itself. A remaining entry_ would
    // make the last test fail.
    for (const QString& file : {outside, otherEntry, entry_, icon_, metainfo_})
        QVERIFY(QFile::remove(file));
}

void TestInstall::purgeRemovesEverything() {
    // The earlier uninstalls kept this file, so the purge has something to delete that a plain
    // uninstall leaves.
    QVERIFY(QFile::exists(prefix_ + QStringLiteral("/settings.ini")));
    QCOMPARE(runInstall({QStringLiteral("--uninstall"), QStringLiteral("--purge")}).exitCode, 0);
    QVERIFY(!QFileInfo::exists(prefix_));
    // The parent is checked too, so a folder left beside the prefix would be noticed.
    QVERIFY(QDir(tmp_.filePath(QStringLiteral("my programs")))
                .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

void TestInstall::refusesAFolderOfSomethingElse() {
    // The purge removed the program folder, so it now exists again with nothing but a foreign
    // file: no manifest and no settings that could mark it as an installation.
    fixtures::writeFiles(prefix_, {{QStringLiteral("notes.txt"), "mine"}});
    QVERIFY(runInstall({QStringLiteral("--no-build"), QStringLiteral("--build-dir"),
                        QStringLiteral(QUENWICK_BUILD_DIR)})
                .exitCode != 0);
    // A refusal has to come before anything is written: the folder is unchanged and no menu entry
    // has appeared.
    QCOMPARE(filesBelow(prefix_), QStringList{QStringLiteral("notes.txt")});
    QVERIFY(!QFile::exists(entry_));
}

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
