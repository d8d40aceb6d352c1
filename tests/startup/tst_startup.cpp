// Start at log-in: the XDG autostart entry, the first-run and save flows with their boxes in
// order, broken entries, and the removable-medium test on made-up system tables.
#include "client/core/SettingsFile.h"
#include "client/core/Texts.h"
#include "client/ui/StartupRegistration.h"
#include "client/ui/platform/RemovableMedium_posix.h"
#include "common/IniFile.h"
#include "tests/support/TestDesktop.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <sys/stat.h>

using namespace quenwick;
using Buttons = Desktop::Buttons;

namespace {

const QString question = QString::fromUtf8(texts::runAtStartupQuestion);
const QString removableQuestion = QString::fromUtf8(texts::removableQuestion);
const QString installed = QString::fromUtf8(texts::installedInStartup);
const QString removed = QString::fromUtf8(texts::removedFromStartup);

// Entries found in the autostart folder before the program looks.
enum class Before { Nothing, Ours, OursByHand, Foreign, EmptyExec, Hidden, NotAnEntry, OtherGroupOnly };

// Gives empty text for the three states without a fixed one: Nothing has no file, and both of ours
// depend on the program path, so putEntry writes them itself.
QByteArray entryText(Before b) {
    switch (b) {
    case Before::Nothing:
    case Before::Ours:
    case Before::OursByHand:
        return {};
    case Before::Foreign:
        return "[Desktop Entry]\nType=Application\nName=Other copy\nExec=/opt/other/Tolvane\n";
    case Before::EmptyExec:
        return "[Desktop Entry]\nType=Application\nName=Q\nExec=  \n";
    case Before::Hidden:
        return "[Desktop Entry]\nType=Application\nName=Q\nExec=/opt/q/Tolvane\nHidden=true\n";
    case Before::NotAnEntry:
        return "Exec=/opt/q/Tolvane\n";
    case Before::OtherGroupOnly:
        return "# comment\n[Desktop Action x]\nExec=/opt/q/Tolvane\n";
    }
    return {};
}

} // namespace

// Each test and each data row runs between init and cleanup with its own temporary folder,
// settings file and test desktop. The registration tests script the desktop's answers, act through
// a new StartupRegistration, then compare the boxes shown, the entry's bytes and the Init mark on
// disk.
class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void firstRun_data();
    void firstRun();
    void firstRunAskedOnce();
    void save_data();
    void save();
    void unattendedSave_data();
    void unattendedSave();
    void entryDefaultsToHomeConfig_data();
    void entryDefaultsToHomeConfig();
    void somethingElseInTheEntrysPlace_data();
    void somethingElseInTheEntrysPlace();
    void unwritableFolder();
    void writtenEntryIsValid_data();
    void writtenEntryIsValid();
    void writtenEntryStartsTheProgram();
    void pathThatNoEntryCanHold();

    void mountPoint_data();
    void mountPoint();
    void removableMountPoint_data();
    void removableMountPoint();
    void removableDevice_data();
    void removableDevice();

private:
    // Holds only while XDG_CONFIG_HOME is the folder that init sets; entryDefaultsToHomeConfig
    // changes the variable and so spells its path out.
    QString entryPath() const { return dir->filePath(QStringLiteral("config/autostart/Quenwick.desktop")); }
    void putEntry(Before b);
    QByteArray readEntry() const;
    std::unique_ptr<StartupRegistration> registration(bool removableQuestion = false);
    bool initInFile() const { return settings::readInit(IniFile(settingsPath)); }

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<test::TestDesktop> desktop;
    QString settingsPath;
    QString program;
    bool box = false;
    // Counts calls of the box callback, because box alone cannot tell a call with false from no
    // call at all.
    int boxSets = 0;
};

// Runs before each test function and each data row. Nothing is created under config, so a test
// starts without an autostart folder, and the program path names a file that does not exist unless
// the test writes it.
void StartupTest::init() {
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir->filePath(QStringLiteral("config"))));
    QVERIFY(QDir(dir->path()).mkpath(QStringLiteral("prog")));
    settingsPath = dir->filePath(QStringLiteral("prog/settings.ini"));
    QFile f(settingsPath);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(settings::defaultText());
    f.close();
    program = dir->filePath(QStringLiteral("prog/Tolvane"));
    desktop = std::make_unique<test::TestDesktop>();
    box = false;
    boxSets = 0;
}

void StartupTest::cleanup() {
    desktop.reset();
    dir.reset();
}

void StartupTest::putEntry(Before b) {
    if (b == Before::Nothing)
        return;
    // Written through WriteRunValue, so the bytes are exactly what the program itself produces;
    // the save row with the box on can then demand that they stay unchanged.
    if (b == Before::Ours) {
        registration()->WriteRunValue();
        return;
    }
    QVERIFY(QDir().mkpath(QFileInfo(entryPath()).path()));
    QFile f(entryPath());
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Written by hand: unquoted, with an argument and a blank in the string escape.
    if (b == Before::OursByHand)
        f.write("[Desktop Entry]\nType=Application\nName=Q\nExec=" + QFile::encodeName(program) +
                "\\s--hidden\n");
    else
        f.write(entryText(b));
}

// A missing file gives a null array, which equals another null one. For Before::Nothing with the
// box off, both reads are therefore equal and the entry counts as kept. A missing file and an
// empty one cannot be told apart here.
QByteArray StartupTest::readEntry() const {
    QFile f(entryPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Builds a registration that reports to this test: the callback copies the tick into box, and the
// question about the medium gets a fixed answer, so the outcome depends on the data row and not on
// the disk in use. Inside this function the parameter hides the text constant of the same name.
std::unique_ptr<StartupRegistration> StartupTest::registration(bool removableQuestion) {
    auto r = std::make_unique<StartupRegistration>(nullptr, StartupRegistration::initIn(settingsPath),
                                                   [this](bool on) {
                                                       box = on;
                                                       ++boxSets;
                                                   });
    // The program path decides whether an entry is ours; the name does not, as the hand-written
    // one shows. The last field stays empty here, and writtenEntryIsValid fills it with a picture
    // path.
    r->setEntry({QStringLiteral("Quenwick"), QStringLiteral("Zarnell Quenwick"), program, {}});
    r->setRemovableQuestion([removableQuestion] { return removableQuestion; });
    return r;
}

// The answers are handed out in order, one for each question. The shown column lists questions and
// messages alike, buttons only the questions: in the first row two boxes appear, but just the
// question has an expected button set, YesNo.
void StartupTest::firstRun_data() {
    QTest::addColumn<bool>("removableMedium");
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<bool>("registered");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QList<Buttons>>("buttons");

    QTest::newRow("yes") << false << QList<bool>{true} << true << QStringList{question, installed}
                         << QList<Buttons>{Buttons::YesNo};
    QTest::newRow("yes, removable, OK")
        << true << QList<bool>{true, true} << true << QStringList{question, removableQuestion, installed}
        << QList<Buttons>{Buttons::YesNo, Buttons::OkCancel};
    QTest::newRow("yes, removable, Cancel")
        << true << QList<bool>{true, false} << false << QStringList{question, removableQuestion}
        << QList<Buttons>{Buttons::YesNo, Buttons::OkCancel};
    QTest::newRow("no") << true << QList<bool>{false} << false << QStringList{question}
                        << QList<Buttons>{Buttons::YesNo};
}

// As the settings load runs them: the question, then the box shows the registration.
void StartupTest::firstRun() {
    QFETCH(bool, removableMedium);
    QFETCH(QList<bool>, answers);
    QFETCH(bool, registered);
    QFETCH(QStringList, shown);
    QFETCH(QList<Buttons>, buttons);

    QVERIFY(!initInFile());
    desktop->answers = answers;
    auto r = registration(removableMedium);
    r->AskRunAtStartup();
    r->SyncStartupCheckBox();

    QCOMPARE(desktop->shown, shown);
    QCOMPARE(desktop->buttons, buttons);
    QVERIFY(desktop->answers.isEmpty());
    QCOMPARE(QFileInfo::exists(entryPath()), registered);
    QCOMPARE(box, registered);
    // Init is written for each of these outcomes, Cancel at the removable question included, so a
    // declined start is not asked about again.
    QVERIFY(initInFile());
}

void StartupTest::firstRunAskedOnce() {
    desktop->answer = false;
    auto r = registration();
    r->AskRunAtStartup();
    r->AskRunAtStartup();
    QCOMPARE(desktop->questions, QStringList{question});
    // The question was not asked again even though nothing is registered.
    QVERIFY(!r->IsInStartup());
}

// In every row a message appears exactly when registeredBefore and wanted differ, and exactly then
// the file changes, so entryKept is false. For example, ours with the box off goes from true to
// false: the removed message is shown and the file is not kept.
void StartupTest::save_data() {
    QTest::addColumn<Before>("before");
    QTest::addColumn<bool>("registeredBefore");
    QTest::addColumn<bool>("wanted");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<bool>("entryKept"); // the file is byte for byte what was there

    QTest::newRow("nothing, box on") << Before::Nothing << false << true << QStringList{installed} << false;
    QTest::newRow("nothing, box off") << Before::Nothing << false << false << QStringList{} << true;
    QTest::newRow("ours, box on") << Before::Ours << true << true << QStringList{} << true;
    QTest::newRow("ours, box off") << Before::Ours << true << false << QStringList{removed} << false;
    // The entry counts as ours through its program alone: \s reads as a blank, so Exec splits into
    // the path and --hidden. Since it is already registered, the save leaves the added argument in
    // place.
    QTest::newRow("ours by hand, box on") << Before::OursByHand << true << true << QStringList{} << true;
    QTest::newRow("ours by hand, box off")
        << Before::OursByHand << true << false << QStringList{removed} << false;
    // Another installation's entry is not this one's: the box shows it unticked, and only a
    // ticked box replaces it.
    QTest::newRow("another copy's, box on")
        << Before::Foreign << false << true << QStringList{installed} << false;
    QTest::newRow("another copy's, box off") << Before::Foreign << false << false << QStringList{} << true;
    QTest::newRow("empty Exec, box on")
        << Before::EmptyExec << false << true << QStringList{installed} << false;
    QTest::newRow("empty Exec, box off") << Before::EmptyExec << false << false << QStringList{} << true;
    QTest::newRow("hidden, box on") << Before::Hidden << false << true << QStringList{installed} << false;
    QTest::newRow("no entry group, box on")
        << Before::NotAnEntry << false << true << QStringList{installed} << false;
    QTest::newRow("only another group, box on")
        << Before::OtherGroupOnly << false << true << QStringList{installed} << false;
}

// The box shows the registration after a load; a save brings the registration to the box.
void StartupTest::save() {
    QFETCH(Before, before);
    QFETCH(bool, registeredBefore);
    QFETCH(bool, wanted);
    QFETCH(QStringList, messages);
    QFETCH(bool, entryKept);

    putEntry(before);
    const QByteArray was = readEntry();
    auto r = registration();
    r->SyncStartupCheckBox();
    QCOMPARE(box, registeredBefore);

    r->applyStartup(wanted);
    QCOMPARE(desktop->shown, messages);
    QVERIFY(desktop->questions.isEmpty());
    QCOMPARE(readEntry() == was, entryKept);
    QCOMPARE(r->IsInStartup(), wanted);
    // Only a newly written entry has the quoted form; OursByHand keeps its unquoted Exec and is
    // left out through entryKept.
    if (wanted && !entryKept)
        QVERIFY(readEntry().contains("Exec=\"" + QFile::encodeName(program) + "\"\n"));

    // A second save with the box unchanged agrees already: no message.
    desktop->shown.clear();
    r->applyStartup(wanted);
    QVERIFY(desktop->shown.isEmpty());
}

// The columns wanted and oursAfter differ only where the medium is removable and no entry of ours
// exists: nobody can confirm, so it counts as Cancel and the file stays as it was. With ours
// already there, the same medium changes nothing.
void StartupTest::unattendedSave_data() {
    QTest::addColumn<Before>("before");
    QTest::addColumn<bool>("removableMedium");
    QTest::addColumn<bool>("wanted");
    QTest::addColumn<bool>("oursAfter");
    QTest::addColumn<bool>("entryKept");

    QTest::newRow("nothing, box on") << Before::Nothing << false << true << true << false;
    QTest::newRow("nothing, box on, removable: Cancel") << Before::Nothing << true << true << false << true;
    QTest::newRow("ours, box off") << Before::Ours << false << false << false << false;
    QTest::newRow("ours, box on, removable") << Before::Ours << true << true << true << true;
    QTest::newRow("another copy's, box off") << Before::Foreign << false << false << false << true;
    QTest::newRow("another copy's, box on") << Before::Foreign << false << true << true << false;
    QTest::newRow("another copy's, box on, removable: Cancel")
        << Before::Foreign << true << true << false << true;
}

// The session ends: the entry follows the box and nobody is asked or told anything.
void StartupTest::unattendedSave() {
    QFETCH(Before, before);
    QFETCH(bool, removableMedium);
    QFETCH(bool, wanted);
    QFETCH(bool, oursAfter);
    QFETCH(bool, entryKept);

    putEntry(before);
    const QByteArray was = readEntry();
    auto r = registration(removableMedium);
    r->applyStartup(wanted, StartupRegistration::Boxes::None);
    QCOMPARE(desktop->shown, QStringList{});
    QCOMPARE(r->IsInStartup(), oursAfter);
    QCOMPARE(readEntry() == was, entryKept);
}

// QByteArray() is null, while QByteArray("") is empty but not null; the test uses isNull to turn
// the first into an unset variable and the second into an empty one.
void StartupTest::entryDefaultsToHomeConfig_data() {
    QTest::addColumn<QByteArray>("xdgConfigHome");
    QTest::newRow("unset") << QByteArray();
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("relative") << QByteArray("relative/config");
}

// Where XDG_CONFIG_HOME gives no absolute folder, the entry goes to ~/.config/autostart.
void StartupTest::entryDefaultsToHomeConfig() {
    QFETCH(QByteArray, xdgConfigHome);
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(dir->filePath(QStringLiteral("home"))));
    if (xdgConfigHome.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", xdgConfigHome);
    auto r = registration();
    r->InstallStartup();
    // Put back before the checks, because a failing QVERIFY returns at once and would leave the
    // temporary HOME to the tests that follow.
    qputenv("HOME", home);
    QVERIFY(QFileInfo(dir->filePath(QStringLiteral("home/.config/autostart/Quenwick.desktop"))).isFile());
    QVERIFY(!QFileInfo::exists(QStringLiteral("relative")));
}

void StartupTest::somethingElseInTheEntrysPlace_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("folder") << QStringLiteral("folder");
    // A pipe has to be recognised without a plain open, which waits for the other end: the test
    // would hang instead of failing.
    QTest::newRow("pipe") << QStringLiteral("pipe");
    QTest::newRow("link to nothing") << QStringLiteral("dangling");
}

// Not a file: every operation stops with the error, Init stays unwritten so the question returns.
void StartupTest::somethingElseInTheEntrysPlace() {
    QFETCH(QString, kind);
    QVERIFY(QDir().mkpath(QFileInfo(entryPath()).path()));
    const QByteArray path = QFile::encodeName(entryPath());
    if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(entryPath()));
    else if (kind == QLatin1String("pipe"))
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);
    else
        QVERIFY(QFile::link(dir->filePath(QStringLiteral("nowhere")), entryPath()));

    const QString error = QStringLiteral("Invalid data type for 'Quenwick'");
    auto r = registration();
    // The error has to come before the callback, so that the box is not set to a state that was
    // never read.
    QVERIFY_THROWS_EXCEPTION(Error, r->SyncStartupCheckBox());
    QCOMPARE(boxSets, 0);
    for (const bool wanted : {true, false}) {
        try {
            r->applyStartup(wanted);
            QFAIL("no error");
        } catch (const Error& e) {
            QCOMPARE(e.message(), error);
        }
    }
    desktop->answer = true;
    QVERIFY_THROWS_EXCEPTION(Error, r->AskRunAtStartup());
    QCOMPARE(desktop->shown, QStringList{question});
    QVERIFY(!initInFile());
    // The obstacle must still be there. For the dangling link exists follows the link and gives
    // false, so isSymLink has to answer.
    QVERIFY(QFileInfo(entryPath()).isSymLink() || QFileInfo(entryPath()).exists());
}

// Root writes into read-only folders, so the folder's place is taken by a file instead.
void StartupTest::unwritableFolder() {
    // Only config is a folder; a plain file takes the name autostart inside it, so neither that
    // folder nor an entry beneath it can be made, whoever runs the test.
    QVERIFY(QDir().mkpath(dir->filePath(QStringLiteral("config"))));
    QFile blocker(QFileInfo(entryPath()).path());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    auto r = registration();
    // Reading through the blocked path means not registered and is no error; only the write below
    // throws.
    QVERIFY(!r->IsInStartup());
    try {
        r->InstallStartup();
        QFAIL("no error");
    } catch (const Error& e) {
        QCOMPARE(e.message(), QStringLiteral("Failed to set data for 'Quenwick'"));
    }
    QVERIFY(desktop->messages.isEmpty());

    // In the first-run question the failure ends the load before Init is written.
    desktop->answer = true;
    QVERIFY_THROWS_EXCEPTION(Error, r->AskRunAtStartup());
    QCOMPARE(desktop->shown, QStringList{question});
    QVERIFY(!initInFile());
}

// Each name becomes a folder in both the program path and the picture path, which the entry must
// escape. In "100% %c %f" the percent signs need doubling in Exec, as a single one starts a field
// code. In the shell row the backslash before d is one character.
void StartupTest::writtenEntryIsValid_data() {
    QTest::addColumn<QString>("folder");
    QTest::newRow("plain") << QStringLiteral("plain");
    QTest::newRow("blanks and quotes") << QStringLiteral("my \"programs\" 'here'");
    QTest::newRow("shell characters") << QStringLiteral("a$b`c\\d;e&f|g*h?i(j)k<l>m~n#o");
    QTest::newRow("percent") << QStringLiteral("100% %c %f");
    QTest::newRow("tab and newline") << QStringLiteral("t\tn\nr");
    QTest::newRow("non-ASCII") << QStringLiteral("Zürich 日本");
}

// Checks only the text of the entry: the folder is not created and the program is not run. That
// IsInStartup finds the path to be ours shows that the reader undoes the escapes the writer made.
void StartupTest::writtenEntryIsValid() {
    QFETCH(QString, folder);
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        QSKIP("desktop-file-validate is missing (scripts/setup-deps installs it)");
    program = dir->filePath(folder + QStringLiteral("/Tolvane"));
    auto r = registration();
    r->setEntry({QStringLiteral("Quenwick"), QStringLiteral("Zarnell Quenwick"), program,
                 dir->filePath(folder + QStringLiteral("/app.svg"))});
    r->WriteRunValue();
    QVERIFY(r->IsInStartup());

    QProcess validate;
    validate.start(validator, {entryPath()});
    QVERIFY(validate.waitForFinished(60000));
    const QByteArray output = validate.readAllStandardOutput() + validate.readAllStandardError();
    // Any output counts as failure even when the exit code is 0, so warnings fail too. The entry's
    // text precedes the output in the failure message.
    QVERIFY2(validate.exitCode() == 0 && output.trimmed().isEmpty(), (readEntry() + output).constData());
    QVERIFY(readEntry().contains("\nX-GNOME-Autostart-enabled=true\n"));
    QVERIFY(readEntry().contains("\nName=Zarnell Quenwick\n"));
    QVERIFY(QFileInfo(entryPath()).isFile());
}

// A desktop's own launcher reads the entry back to exactly our program, whatever its path holds.
void StartupTest::writtenEntryStartsTheProgram() {
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (gio.isEmpty())
        QSKIP("gio is missing");
    // GLib looks for the program before expanding '%%', so '%' is left out here.
    const QString folder = dir->filePath(QStringLiteral("it's a \"q\" $HOME `x` \\ ;&|"));
    QVERIFY(QDir().mkpath(folder));
    program = folder + QStringLiteral("/Tol vane");
    const QString marker = dir->filePath(QStringLiteral("started"));
    QFile script(program);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The script reports its own path and its argument count. It writes to a .part file and then
    // renames it, so once the marker exists its content is complete.
    script.write(
        "#!/bin/sh\nprintf '%s|%s' \"$0\" \"$#\" > \"$MARKER.part\" && mv \"$MARKER.part\" \"$MARKER\"\n");
    script.close();
    QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

    registration()->WriteRunValue();
    QProcess launch;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MARKER"), marker);
    launch.setProcessEnvironment(env);
    launch.start(gio, {QStringLiteral("launch"), entryPath()});
    QVERIFY(launch.waitForFinished(60000));
    QVERIFY2(launch.exitCode() == 0, launch.readAllStandardError().constData());
    // The launcher may return before the script has run, so its exit code alone does not prove the
    // start.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), 60000);
    QFile started(marker);
    QVERIFY(started.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(started.readAll()), program + QStringLiteral("|0"));
}

// A control character cannot be written in an entry; the write is refused, not mangled.
void StartupTest::pathThatNoEntryCanHold() {
    // Two literals, because a hex escape takes every hex digit after it: \x01b in one piece would
    // be the single character 0x1B.
    program = dir->filePath(QStringLiteral("a\x01") + QStringLiteral("b/Tolvane"));
    auto r = registration();
    QVERIFY_THROWS_EXCEPTION(Error, r->InstallStartup());
    QVERIFY(!QFileInfo::exists(entryPath()));
    QVERIFY(desktop->messages.isEmpty());
}

// In each full line the fifth field is the mount point; the line with ID 30 gives /run. Of the
// points that contain the path the longest wins, so a path on the stick yields the stick's own
// point and not /run or /.
void StartupTest::mountPoint_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("mountinfo");
    QTest::addColumn<QString>("mountPoint");

    const QByteArray table = "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
                             "30 22 0:25 / /run rw shared:5 - tmpfs tmpfs rw\n"
                             "41 30 8:17 / /run/media/ann/STICK rw shared:9 - vfat /dev/sdb1 rw\n"
                             "42 22 8:33 / /media/my\\040disk rw - ext4 /dev/sdc1 rw\n"
                             "43 22 8:49 / /mediaX rw - ext4 /dev/sdd1 rw\n";
    QTest::newRow("root") << "/opt/quenwick" << table << "/";
    QTest::newRow("nested") << "/run/media/ann/STICK/Quenwick" << table << "/run/media/ann/STICK";
    QTest::newRow("the mount point itself") << "/run/media/ann/STICK" << table << "/run/media/ann/STICK";
    // The table writes the blank as octal \040, while the path and the result hold a real blank.
    QTest::newRow("escaped blank") << "/media/my disk/q" << table << "/media/my disk";
    // A match must end at a folder border: STICK is a text prefix of STICK2 but not its parent, so
    // /run is the nearest point left.
    QTest::newRow("name that only starts alike") << "/run/media/ann/STICK2/q" << table << "/run";
    QTest::newRow("mounted twice at one place") << "/srv/q"
                                                << QByteArray("22 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
                                                              "50 22 8:3 / /srv rw - ext4 /dev/sda3 rw\n"
                                                              "51 22 8:65 / /srv rw - vfat /dev/sde1 rw\n")
                                                << "/srv";
    // Lines with fewer than five fields are passed over. The last line has six, enough to give its
    // mount point /, although the part from the dash on is absent.
    QTest::newRow("short and empty lines") << "/x" << QByteArray("\n1 2 3\n22 1 8:2 / / rw\n") << "/";
}

void StartupTest::mountPoint() {
    QFETCH(QString, path);
    QFETCH(QByteArray, mountinfo);
    QFETCH(QString, mountPoint);
    QCOMPARE(platform::posix::mountPointOf(path, mountinfo), mountPoint);
}

// Only places beneath /media or /run/media count: /media itself does not, nor does /mediaX, which
// merely shares the letters.
void StartupTest::removableMountPoint_data() {
    QTest::addColumn<QString>("mountPoint");
    QTest::addColumn<bool>("removable");
    QTest::newRow("/media/stick") << "/media/stick" << true;
    QTest::newRow("/run/media/ann/STICK") << "/run/media/ann/STICK" << true;
    QTest::newRow("/") << "/" << false;
    QTest::newRow("/media itself") << "/media" << false;
    QTest::newRow("/mediaX") << "/mediaX" << false;
    QTest::newRow("/home") << "/home" << false;
}

void StartupTest::removableMountPoint() {
    QFETCH(QString, mountPoint);
    QFETCH(bool, removable);
    QCOMPARE(platform::posix::isRemovableMountPoint(mountPoint), removable);
}

// The u suffixes match the unsigned columns, as QTest checks the type of each value added. The
// numbers are looked up in the tree that removableDevice builds: 8:17 is sdb1, 8:16 is sdb, 8:1 is
// sda1, 7:0 is loop0, and 0:42 has no link.
void StartupTest::removableDevice_data() {
    QTest::addColumn<unsigned>("major");
    QTest::addColumn<unsigned>("minor");
    QTest::addColumn<bool>("removable");
    QTest::newRow("partition of a removable disk") << 8u << 17u << true;
    QTest::newRow("removable disk without partitions") << 8u << 16u << true;
    QTest::newRow("partition of a fixed disk") << 8u << 1u << false;
    QTest::newRow("no such device") << 0u << 42u << false;
    QTest::newRow("device without the mark") << 7u << 0u << false;
}

// A made-up /sys: dev/block/M:m leads into devices/, a partition's folder inside its disk's.
void StartupTest::removableDevice() {
    QFETCH(unsigned, major);
    QFETCH(unsigned, minor);
    QFETCH(bool, removable);
    const QString sys = dir->filePath(QStringLiteral("sys"));
    const auto put = [](const QString& path, const QByteArray& text) {
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    // Only a disk's folder holds the removable file. For 8:17 the link leads to sdb1, which has
    // none, so the 1 must come from its parent sdb; for 8:16 it lies in the linked folder itself.
    // loop0 has no such file at all, which means not removable.
    put(sys + "/devices/pci/usb/block/sdb/removable", "1\n");
    put(sys + "/devices/pci/usb/block/sdb/sdb1/partition", "1\n");
    put(sys + "/devices/pci/ata/block/sda/removable", "0\n");
    put(sys + "/devices/pci/ata/block/sda/sda1/partition", "1\n");
    QVERIFY(QDir().mkpath(sys + "/devices/virtual/block/loop0"));
    QVERIFY(QDir().mkpath(sys + "/dev/block"));
    // The parent must be taken from the link's target: going up from the link's own path would end
    // in dev/block, where there is no mark.
    QVERIFY(QFile::link(sys + "/devices/pci/usb/block/sdb/sdb1", sys + "/dev/block/8:17"));
    QVERIFY(QFile::link(sys + "/devices/pci/usb/block/sdb", sys + "/dev/block/8:16"));
    QVERIFY(QFile::link(sys + "/devices/pci/ata/block/sda/sda1", sys + "/dev/block/8:1"));
    QVERIFY(QFile::link(sys + "/devices/virtual/block/loop0", sys + "/dev/block/7:0"));
    QCOMPARE(platform::posix::isRemovableDevice(major, minor, sys), removable);
}

QTEST_MAIN(StartupTest)
#include "tst_startup.moc"
