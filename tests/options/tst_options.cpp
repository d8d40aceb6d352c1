// The options dialog on its own, offscreen: its handlers, how it ends, the sound pickers and play
// buttons. The settings file and the sounds are real files in a temporary program folder.
#include "client/core/AlertPlayer.h"
#include "client/core/LiveSettings.h"
#include "client/core/SettingsFile.h"
#include "client/core/StatusMonitor.h"
#include "client/ui/OptionsFormUnit.h"
#include "client/ui/RadioGroup.h"
#include "common/IniFile.h"
#include "common/Paths.h"
#include "common/ProgramFolder.h"
#include "common/ValueCodec.h"
#include "tests/support/TestDesktop.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>

using namespace quenwick;

namespace {

// An output that makes no sound: it appends each path it is asked to play to a list that the test
// owns, so a test can compare the list with what it expects. It keeps a reference, so the list
// must outlive the player that holds this output.
class RecordingOutput : public SoundOutput {
public:
    explicit RecordingOutput(QStringList& plays) : plays_(plays) {}
    void play(const QString& fullPath) override { plays_ << fullPath; }
    void stop() override {}

private:
    QStringList& plays_;
};

// A file that cannot be opened and an empty one both come back as an empty array, so a caller
// cannot tell the two apart by the result.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Makes the folders on the way first, then replaces the whole file. QVERIFY here leaves only this
// helper: the failure is recorded, but the calling test runs on. The default content is just
// enough to give a sound file that exists, since the recording output never opens it.
void writeFile(const QString& path, const QByteArray& content = "RIFF") {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// The rows of the Sounds page. The values pass through int columns of the test data and are cast
// back, and the helpers below take whatever is neither of the first two for RecoveryRow.
enum Sound { WarningRow, ErrorRow, RecoveryRow };

} // namespace

// Qt Test runs init(), one data row and cleanup() in turn, so each row has its own folder,
// settings file and dialog. Inside a test the order is fixed: write the settings file, call
// make(), then act on the controls, because the objects made there start from that file.
class OptionsTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void alertChoice_data();
    void alertChoice();
    void doNotDisturbInterval();
    void pickedPaths_data();
    void pickedPaths();
    void playButtons_data();
    void playButtons();
    void endings_data();
    void endings();
    void okWhileInactive();
    void okHidesBeforeItsPoll();
    void okDuringAStalledDownload();
    void desktopPage();
    void defaults();
    void eachShowingStartsOnMain_data();
    void eachShowingStartsOnMain();
    void keyRequestLink_data();
    void keyRequestLink();
    void captionsFit();
    void soundPathsReadEitherWayWrittenWithSlash();
    void keyLinkOpensOnAWholeLeftClickOnly_data();
    void keyLinkOpensOnAWholeLeftClickOnly();
    void desktopFontAndStarMask();

private:
    void writeSettings(const QByteArray& extra, bool active = false);
    void make();
    // Shows the dialog on a page, as the user would reach its controls.
    void showOn(TOptionsForm::Page p) {
        // Shown first, because a showing goes back to the Main page and would undo a page chosen
        // while the dialog was hidden. On a dialog that is already visible show() changes nothing,
        // and only the page moves.
        form_->show();
        form_->MPC->setCurrentIndex(p);
    }
    // One level below the temporary folder, so that a test can also name files beside and above
    // the program folder that still vanish with it.
    QString folder() const { return dir_->filePath(QStringLiteral("Prog")); }
    QString settingsPath() const { return folder() + QStringLiteral("/settings.ini"); }
    // This helper and the three after it map the same Sound to its edit box, its two buttons and
    // its value in the settings, so one data row can drive any of the three rows.
    QLineEdit* box(Sound s) const {
        return s == WarningRow ? form_->WarningSound
               : s == ErrorRow ? form_->ErrorSound
                               : form_->RecoverySound;
    }
    QPushButton* pickButton(Sound s) const {
        return s == WarningRow ? form_->WarningSoundBtn
               : s == ErrorRow ? form_->ErrorSoundBtn
                               : form_->RecoverySoundBtn;
    }
    QPushButton* playButton(Sound s) const {
        return s == WarningRow ? form_->WarningPlayBtn
               : s == ErrorRow ? form_->ErrorPlayBtn
                               : form_->RecoveryPlayBtn;
    }
    // Reads the value in force, not the text in the box, and so shows whether an edit took effect
    // before OK.
    QString liveSound(Sound s) const {
        const Settings& v = settings_->values();
        return s == WarningRow ? v.warningSound : s == ErrorRow ? v.errorSound : v.recoverySound;
    }
    // Relies on findChildren() listing the buttons in the order of the stored Use values: 0 none,
    // 1 sounds, 2 speech. If the group's buttons were created in another order, the tests would
    // click the wrong one.
    QRadioButton* useItem(int i) const { return UseButtons().at(i); }
    QList<QRadioButton*> UseButtons() const { return form_->UseAlertsRG->findChildren<QRadioButton*>(); }

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<test::TestDesktop> desktop_;
    std::unique_ptr<LiveSettings> settings_;
    std::unique_ptr<StatusMonitor> monitor_;
    std::unique_ptr<AlertPlayer> alerts_;
    std::unique_ptr<TOptionsForm> form_;
    // Filled through the reference in RecordingOutput. The alert player must be gone before this
    // list is, which cleanup() sees to.
    QStringList plays_;
};

// A check that fails in here makes Qt Test skip the test function for that row. Assigning the new
// folder also deletes the one of the row before.
void OptionsTest::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    QVERIFY(QDir().mkpath(folder()));
    // Set before the settings objects exist, so that a lookup of the user's configuration folder
    // lands in the temporary folder and not in the real one.
    qputenv("XDG_CONFIG_HOME", dir_->filePath(QStringLiteral("config")).toUtf8());
    setProgramFolder(folder());
    desktop_ = std::make_unique<test::TestDesktop>();
    plays_.clear();
}

// Takes things down in the reverse order of make(): the form was built on the other three and the
// monitor on the settings, so each goes before what it was given. The temporary folder stays until
// the next init() replaces it or the test object ends.
void OptionsTest::cleanup() {
    form_.reset();
    alerts_.reset();
    monitor_.reset();
    settings_.reset();
    desktop_.reset();
}

// The user name and key are stored encoded, so tests that read them back go through DecodeText().
// The extra text comes after the keys of [Main] and therefore has to begin with its own section
// header, or its keys would land in [Main]. With active left at false no poll is running when a
// test begins.
void OptionsTest::writeSettings(const QByteArray& extra, bool active) {
    writeFile(settingsPath(), "[User]\r\nUsername=" + EncodeText("file-user") +
                                  "\r\nAPI=" + EncodeText("file-key") +
                                  "\r\n[Main]\r\nActive=" + (active ? "1" : "0") + "\r\nInit=1\r\n" + extra);
}

// Needs the desktop from init() and a settings file already written. FormCreate() is a separate
// step after the constructor, and the dialog is ready for a test only after it. The last check
// shows that loading raised no error message, so errors seen later come from what the test did.
void OptionsTest::make() {
    settings_ = std::make_unique<LiveSettings>();
    monitor_ = std::make_unique<StatusMonitor>(*settings_);
    // The player gets a factory, not an output, so each output it asks for writes to the same
    // list.
    alerts_ = std::make_unique<AlertPlayer>([this] { return std::make_unique<RecordingOutput>(plays_); });
    form_ = std::make_unique<TOptionsForm>(*settings_, *monitor_, *alerts_);
    form_->FormCreate();
    QCOMPARE(desktop_->errors, QStringList());
}

// Each row moves to a choice other than the stored one, because a click on a radio button that is
// already checked would change nothing. The time and interval groups show for sounds and speech;
// the button to customize is enabled for sounds only.
void OptionsTest::alertChoice_data() {
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("chosen");
    QTest::addColumn<bool>("groupsShown");
    QTest::addColumn<bool>("customize");
    QTest::newRow("sounds to none") << 1 << 0 << false << false;
    QTest::newRow("none to sounds") << 0 << 1 << true << true;
    QTest::newRow("none to speech") << 0 << 2 << true << false;
    QTest::newRow("sounds to speech") << 1 << 2 << true << false;
    QTest::newRow("speech to sounds") << 2 << 1 << true << true;
}

void OptionsTest::alertChoice() {
    QFETCH(int, stored);
    QFETCH(int, chosen);
    QFETCH(bool, groupsShown);
    QFETCH(bool, customize);
    writeSettings("[Alerts]\r\nUse=" + QByteArray::number(stored) + "\r\n");
    make();
    showOn(TOptionsForm::AlertsPage);
    // Before any click the button's state can come only from the stored value.
    QCOMPARE(form_->CustomizeSoundsBtn->isEnabled(), stored == 1);
    QTest::mouseClick(useItem(chosen), Qt::LeftButton);
    QCOMPARE(form_->AlertsTimeRG->isVisible(), groupsShown);
    QCOMPARE(form_->sintBox->isVisible(), groupsShown);
    QCOMPARE(form_->CustomizeSoundsBtn->isEnabled(), customize);
    // Live at once: the next alert uses it.
    QCOMPARE(settings_->values().use, chosen);
    // Tried only where the button is enabled, since a disabled one ignores the click and the page
    // would stay.
    if (customize) {
        QTest::mouseClick(form_->CustomizeSoundsBtn, Qt::LeftButton);
        QCOMPARE(form_->MPC->currentIndex(), int(TOptionsForm::SoundsPage));
    }
}

void OptionsTest::doNotDisturbInterval() {
    // Use=1 keeps the interval box visible, as it is hidden for Use=0. SilentEnabled is left out
    // on purpose of the first check: without the key the interval counts as off and its fields are
    // disabled.
    writeSettings("[Alerts]\r\nUse=1\r\nSilentFrom=21:30\r\n");
    make();
    showOn(TOptionsForm::AlertsPage);
    QVERIFY(!form_->sintFrom->isEnabled());
    // Two clicks on the same box: the first turns the interval on, the second off again, and both
    // fields and the live value must follow each time.
    for (bool on : {true, false}) {
        QTest::mouseClick(form_->sintEnabled, Qt::LeftButton);
        QCOMPARE(form_->sintFrom->isEnabled(), on);
        QCOMPARE(form_->sintTo->isEnabled(), on);
        QCOMPARE(settings_->values().silentEnabled, on);
    }
    // Switching on and off leaves the stored time alone.
    QCOMPARE(form_->sintFrom->time(), QTime(21, 30));
}

void OptionsTest::pickedPaths_data() {
    QTest::addColumn<int>("sound");
    QTest::addColumn<QString>("picked"); // inside the folder that holds Prog, the program folder; or on "D:"
    QTest::addColumn<QString>("stored");
    QTest::newRow("below") << int(WarningRow) << "Prog/sounds/mine/a.wav"
                           << "sounds/mine/a.wav";
    QTest::newRow("in the program folder") << int(ErrorRow) << "Prog/a.mp3"
                                           << "a.mp3";
    // With the program folder at X/Prog, the file X/a.wav is one step up and is stored as
    // ../a.wav.
    QTest::newRow("in the parent folder") << int(RecoveryRow) << "a.wav"
                                          << "../a.wav";
    QTest::newRow("beside") << int(WarningRow) << "Other/b.wav"
                            << "../Other/b.wav";
    // Folder names differing in case only are other folders here.
    QTest::newRow("case differs") << int(ErrorRow) << "prog/c.wav"
                                  << "../prog/c.wav";
    // No relative path leads to another drive, so the path is expected back just as it was picked.
    QTest::newRow("another drive") << int(RecoveryRow) << "D:/Sounds/x.wav"
                                   << "D:/Sounds/x.wav";
    // An empty pick stands for a file dialog that was cancelled; the box and the setting keep what
    // they had.
    QTest::newRow("cancelled") << int(WarningRow) << ""
                               << "unchanged";
}

void OptionsTest::pickedPaths() {
    QFETCH(int, sound);
    QFETCH(QString, picked);
    QFETCH(QString, stored);
    writeSettings({});
    make();
    showOn(TOptionsForm::SoundsPage);
    // A marker in all three boxes lets the loop after the click prove that only the row in
    // question changed. The marker has to reach the settings too, which shows that plain text
    // edits are live.
    for (Sound s : {WarningRow, ErrorRow, RecoveryRow})
        box(s)->setText(QStringLiteral("unchanged"));
    // The empty and the drive path go in as they are; the others are placed below the temporary
    // folder, whose name is known only at run time.
    const QString full =
        picked.isEmpty() || picked.startsWith(QStringLiteral("D:")) ? picked : dir_->filePath(picked);
    // Queues the answer before the click, because the click handler asks for a file and goes on
    // with what it gets.
    desktop_->pickedFiles << full;
    QTest::mouseClick(pickButton(Sound(sound)), Qt::LeftButton);
    QCOMPARE(desktop_->picks.size(), 1);
    // Every format the media layer plays, and at least what desktops ship their sounds in.
    const QString filter = desktop_->picks[0].filter;
    QVERIFY2(filter.startsWith(QStringLiteral("Sounds (*.mp3 *.wav ")) && filter.endsWith(u')'),
             qPrintable(filter));
    // The patterns are separated by spaces, but the last one has the closing bracket attached, so
    // splitting gives "*.flac)" if it stands last. The second condition accepts that form.
    for (const char* pattern : {"*.ogg", "*.oga", "*.flac"})
        QVERIFY2(filter.split(u' ').contains(QLatin1String(pattern)) ||
                     filter.contains(QLatin1String(pattern) + QLatin1Char(')')),
                 qPrintable(filter));
    // The picked row must hold the new path both on screen and in the settings, and the other two
    // must still hold the marker.
    for (Sound s : {WarningRow, ErrorRow, RecoveryRow}) {
        const QString expected = s == sound ? stored : QStringLiteral("unchanged");
        QCOMPARE(box(s)->text(), expected);
        QCOMPARE(liveSound(s), expected);
    }
    // Stored relative, it still names the file picked.
    if (!picked.isEmpty())
        QCOMPARE(ResolveSoundPath(stored),
                 picked.startsWith(QStringLiteral("D:")) ? picked : QDir::cleanPath(full));
}

void OptionsTest::playButtons_data() {
    QTest::addColumn<int>("sound");
    QTest::addColumn<QString>("text");   // the edit box's text
    QTest::addColumn<QString>("played"); // below the program folder; empty: nothing plays
    QTest::addColumn<bool>("silenced");  // inside Do Not Disturb
    QTest::newRow("warning, relative with '\\'") << int(WarningRow) << R"(res\sounds\w.wav)"
                                                 << "res/sounds/w.wav" << false;
    // The '@' stands for the program folder and is replaced at run time: "@/abs/e.mp3" becomes
    // that folder followed by /abs/e.mp3.
    QTest::newRow("error, absolute") << int(ErrorRow) << "@/abs/e.mp3"
                                     << "abs/e.mp3" << false;
    // Do Not Disturb does not hold back a sound the user asks for with the button.
    QTest::newRow("recovery during Do Not Disturb") << int(RecoveryRow) << "r.wav"
                                                    << "r.wav" << true;
    QTest::newRow("empty") << int(WarningRow) << ""
                           << "" << false;
    QTest::newRow("missing") << int(ErrorRow) << "gone.wav"
                             << "" << false;
    // The folder res does exist by then, since the test writes res/sounds/w.wav, so this row shows
    // that a path must name a file and not merely exist.
    QTest::newRow("a folder") << int(RecoveryRow) << "res"
                              << "" << false;
}

void OptionsTest::playButtons() {
    QFETCH(int, sound);
    QFETCH(QString, text);
    QFETCH(QString, played);
    QFETCH(bool, silenced);
    // The interval runs from midnight to the last minute of the day, so the row hardly depends on
    // the hour at which it runs.
    writeSettings(silenced ? "[Alerts]\r\nSilentEnabled=1\r\nSilentFrom=00:00\r\nSilentTo=23:59\r\n" : "");
    make();
    for (const char* f : {"res/sounds/w.wav", "abs/e.mp3", "r.wav"})
        writeFile(folder() + u'/' + QLatin1String(f));
    showOn(TOptionsForm::SoundsPage);
    // The other boxes hold a sound that would play, so in the rows that expect a different path or
    // none, a button wired to the wrong box shows up as r.wav.
    for (Sound s : {WarningRow, ErrorRow, RecoveryRow})
        box(s)->setText(QStringLiteral("r.wav"));
    box(Sound(sound))->setText(text.startsWith(u'@') ? folder() + text.mid(1) : text);
    QTest::mouseClick(playButton(Sound(sound)), Qt::LeftButton);
    // Compares the whole list, so a second play from one click fails as well.
    QCOMPARE(plays_, played.isEmpty() ? QStringList() : QStringList{folder() + u'/' + played});
    QCOMPARE(desktop_->shown, QStringList());
}

// Three outcomes: Esc and the close box leave the edits in force without saving them, Cancel takes
// them back, and OK keeps and saves them.
void OptionsTest::endings_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("liveAfter"); // the user name in force after the dialog closed
    QTest::addColumn<QString>("fileAfter");
    QTest::newRow("Esc from an edit box") << "esc"
                                          << "edited"
                                          << "file-user";
    QTest::newRow("Esc from the time picker") << "esc-time"
                                              << "edited"
                                              << "file-user";
    QTest::newRow("close box") << "close"
                               << "edited"
                               << "file-user";
    QTest::newRow("Cancel") << "cancel"
                            << "file-user"
                            << "file-user";
    QTest::newRow("OK") << "ok"
                        << "edited"
                        << "edited";
}

void OptionsTest::endings() {
    QFETCH(QString, how);
    QFETCH(QString, liveAfter);
    QFETCH(QString, fileAfter);
    // SilentEnabled=1 is needed for the Esc from the time picker, since the picker is disabled
    // while the interval is off.
    writeSettings("[Alerts]\r\nUse=1\r\nSilentEnabled=1\r\n");
    make();
    form_->show();
    form_->UsernameField->setText(QStringLiteral("edited"));
    QTest::mouseClick(useItem(2), Qt::LeftButton);
    if (how == u"esc")
        QTest::keyClick(form_->UsernameField, Qt::Key_Escape);
    else if (how == u"esc-time")
        QTest::keyClick(form_->sintFrom, Qt::Key_Escape);
    else if (how == u"close")
        QVERIFY(form_->close());
    else if (how == u"cancel")
        QTest::mouseClick(form_->CancelBtn, Qt::LeftButton);
    else
        QTest::mouseClick(form_->OKBtn, Qt::LeftButton);
    QVERIFY(!form_->isVisible());
    QCOMPARE(settings_->values().username, liveAfter);
    // The alert choice must share the fate of the user name: 2, the item clicked, where edits stay
    // live, and 1, the stored value, after Cancel.
    QCOMPARE(settings_->values().use, liveAfter == u"edited" ? 2 : 1);
    QCOMPARE(DecodeText(IniFile(settingsPath()).readString("User", "Username", {})), fileAfter.toUtf8());
    // The next showing puts back what the file holds.
    form_->show();
    // After Esc this is where "edited" gives way to "file-user"; after OK the file itself holds
    // "edited", so the text stays.
    QCOMPARE(form_->UsernameField->text(), fileAfter);
    QCOMPARE(settings_->values().username, fileAfter);
    QCOMPARE(desktop_->errors, QStringList());
}

void OptionsTest::okWhileInactive() {
    writeSettings({}, true);
    make();
    QVERIFY(monitor_->pollTimerActive());
    // Attached after make(), so that messages from the start are not counted and what it holds
    // comes from the dialog's doings.
    QSignalSpy shown(monitor_.get(), &StatusMonitor::messageShown);
    form_->show();
    QTest::mouseClick(form_->ActiveCB, Qt::LeftButton);
    QTest::mouseClick(form_->OKBtn, Qt::LeftButton);
    QVERIFY(!form_->isVisible());
    // The fallback is 1, the opposite of what is expected, so a missing key fails the check
    // instead of passing as 0.
    QCOMPARE(IniFile(settingsPath()).readInteger("Main", "Active", 1), 0);
    QVERIFY(!monitor_->pollTimerActive());
    QVERIFY(!shown.isEmpty());
    // Only the last message counts; others may have come before it.
    QCOMPARE(shown.last().at(0).toUInt(), 0u);
}

// OK saves, hides the dialog and only then starts its poll (here one that finds nobody at the
// service's port and fails).
void OptionsTest::okHidesBeforeItsPoll() {
    // Listening lets the system choose a free port, and closing again leaves that port with nobody
    // on it, so the poll's connection is refused quickly.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    writeSettings("[Service]\r\nStatusBase=http://127.0.0.1:" + QByteArray::number(port) + "\r\n");
    make();
    // The file says Active=0, so no poll is under way and any loading seen later was started by
    // OK.
    QVERIFY(!monitor_->pollRunning());
    QList<bool> shownWhenLoading;
    // Notes whether the dialog was visible at the very moment a load begins; the end of a load is
    // ignored.
    connect(monitor_.get(), &StatusMonitor::loadingChanged, this, [this, &shownWhenLoading](bool loading) {
        if (loading)
            shownWhenLoading << form_->isVisible();
    });
    form_->show();
    form_->ActiveCB->setChecked(true);
    QTest::mouseClick(form_->OKBtn, Qt::LeftButton);
    QVERIFY(!form_->isVisible());
    // Waits with the event loop running, as the poll need not start within the click. The list
    // must hold exactly one entry, false: one load, begun with the dialog hidden.
    QTRY_COMPARE(shownWhenLoading, QList<bool>{false});
    QCOMPARE(IniFile(settingsPath()).readInteger("Main", "Active", 0), 1);
}

// A poll that waits on a service that never answers does not hold the dialog: OK saves, hides
// it at once and leaves its own poll waiting for the running one.
void OptionsTest::okDuringAStalledDownload() {
    QTcpServer stalled; // the system takes the connection; nobody answers
    QVERIFY(stalled.listen(QHostAddress::LocalHost));
    writeSettings("[Service]\r\nStatusBase=http://127.0.0.1:" + QByteArray::number(stalled.serverPort()) +
                      "\r\n",
                  true);
    make();
    // Starts the poll at once instead of waiting for the timer.
    monitor_->RequestStatus();
    // A pending connection proves that the download has reached the server, so from here on it can
    // only wait for an answer.
    QTRY_VERIFY_WITH_TIMEOUT(stalled.hasPendingConnections(), 10000);
    QVERIFY(monitor_->pollRunning());
    // Must stay empty to the end: an entry would mean the running poll had ended before or during
    // the click.
    QSignalSpy finished(monitor_.get(), &StatusMonitor::pollFinished);
    form_->show();
    form_->UsernameField->setText(QStringLiteral("bea"));
    QTest::mouseClick(form_->OKBtn, Qt::LeftButton);
    // The click has returned with the download still running.
    QVERIFY(!form_->isVisible());
    QVERIFY(monitor_->pollRunning());
    QCOMPARE(finished.size(), 0);
    QCOMPARE(DecodeText(IniFile(settingsPath()).readString("User", "Username", {})), QByteArray("bea"));
}

// The Desktop page: the file says nothing of it until the user chooses; the long caption's label
// ticks its box as a check box's own text would.
void OptionsTest::desktopPage() {
    writeSettings({});
    make();
    showOn(TOptionsForm::DesktopPage);
    // Here the balloon can be placed: the desktop's notifications are off until chosen.
    QVERIFY(!form_->NotificationsCB->isChecked());
    QVERIFY(form_->FollowDesktopQuietCB->isChecked());
    // OK without a change must not write the defaults shown on the page as if they had been
    // chosen.
    QTest::mouseClick(form_->OKBtn, Qt::LeftButton);
    QVERIFY(!readFile(settingsPath()).contains("[Desktop]"));

    // OK hid the dialog, so it has to be shown again and turned back to this page.
    showOn(TOptionsForm::DesktopPage);
    // The label has to act on the left button only; a right click leaves the box ticked.
    QTest::mouseClick(form_->FollowDesktopQuietLabel, Qt::RightButton);
    QVERIFY(form_->FollowDesktopQuietCB->isChecked());
    QTest::mouseClick(form_->FollowDesktopQuietLabel, Qt::LeftButton);
    QVERIFY(!form_->FollowDesktopQuietCB->isChecked());
    QTest::mouseClick(form_->NotificationsCB, Qt::LeftButton);
    // The values are optional, which keeps "never chosen" apart from a chosen false.
    QCOMPARE(settings_->values().notifications, std::optional<bool>(true));
    QCOMPARE(settings_->values().followDesktopQuiet, std::optional<bool>(false));
    QTest::mouseClick(form_->OKBtn, Qt::LeftButton);
    const QByteArray saved = readFile(settingsPath());
    // Checks both keys in one piece, with their order and line ends.
    QVERIFY2(saved.contains("[Desktop]\r\nNotifications=1\r\nFollowDesktopQuiet=0\r\n"), saved.constData());
    // The caption stands in a separate label, so the check box needs this name for assistive tools
    // to read.
    QCOMPARE(form_->FollowDesktopQuietCB->accessibleName(),
             QStringLiteral("Also hold sounds back while the desktop is in Do Not Disturb"));
}

void OptionsTest::defaults() {
    writeSettings("[Alerts]\r\nWarningSound=w.wav\r\n");
    writeFile(folder() + QStringLiteral("/w.wav"));
    make();
    showOn(TOptionsForm::SoundsPage);
    QCOMPARE(form_->WarningSound->text(), QStringLiteral("w.wav"));
    // The raw bytes from before the click are compared at the end: Defaults changes the boxes and
    // the live values, but writes nothing until OK.
    QByteArray before;
    {
        QFile f(settingsPath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        before = f.readAll();
    }
    // Gives a second row a value that is not the default, so the reset is seen on an edited path
    // as well as on a stored one.
    form_->ErrorSound->setText(QStringLiteral("/elsewhere/e.mp3"));
    QTest::mouseClick(form_->DefaultsBtn, Qt::LeftButton);
    // Shown with the platform's separator.
    QCOMPARE(form_->WarningSound->text(), QStringLiteral("res/sounds/Default/warning.mp3"));
    QCOMPARE(form_->ErrorSound->text(), QStringLiteral("res/sounds/Default/error.mp3"));
    QCOMPARE(form_->RecoverySound->text(), QStringLiteral("res/sounds/Default/recovery.mp3"));
    QCOMPARE(liveSound(ErrorRow), QStringLiteral("res/sounds/Default/error.mp3"));
    QFile f(settingsPath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
}

void OptionsTest::eachShowingStartsOnMain_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("after OK") << "ok";
    QTest::newRow("after Cancel") << "cancel";
    QTest::newRow("after Esc") << "esc";
}

void OptionsTest::eachShowingStartsOnMain() {
    QFETCH(QString, how);
    writeSettings("[Alerts]\r\nUse=1\r\n");
    make();
    // The second round is the one that counts: it finds the page and focus that the first left
    // behind and must start on Main all the same.
    for (int round = 0; round < 2; ++round) {
        form_->show();
        QCOMPARE(form_->MPC->currentIndex(), int(TOptionsForm::MainPage));
        QCOMPARE(form_->focusWidget(), form_->ActiveCB);
        // Used elsewhere: another page, the focus on the button that ends it.
        form_->MPC->setCurrentIndex(TOptionsForm::AlertsPage);
        QTest::mouseClick(form_->CustomizeSoundsBtn, Qt::LeftButton);
        // For Esc the key goes to the OK button, which must still close the dialog without being
        // pressed.
        QPushButton* end = how == u"cancel" ? form_->CancelBtn : form_->OKBtn;
        end->setFocus();
        if (how == u"esc")
            QTest::keyClick(end, Qt::Key_Escape);
        else
            QTest::mouseClick(end, Qt::LeftButton);
        QVERIFY(!form_->isVisible());
    }
    // Enter on the first control presses OK, which saves.
    form_->show();
    form_->ActiveCB->setChecked(true);
    // The file held Active=0, so reading 1 afterwards proves that Return went through OK and not
    // merely closed the dialog.
    QTest::keyClick(form_->ActiveCB, Qt::Key_Return);
    QVERIFY(!form_->isVisible());
    QCOMPARE(IniFile(settingsPath()).readInteger("Main", "Active", 0), 1);
}

void OptionsTest::keyRequestLink_data() {
    QTest::addColumn<int>("key"); // 0: a mouse click
    QTest::newRow("mouse") << 0;
    QTest::newRow("Space") << int(Qt::Key_Space);
    QTest::newRow("Enter") << int(Qt::Key_Return);
}

void OptionsTest::keyRequestLink() {
    QFETCH(int, key);
    writeSettings({});
    make();
    form_->show();
    if (key)
        QTest::keyClick(form_->GetUsernameLbl, Qt::Key(key));
    else
        QTest::mouseClick(form_->GetUsernameLbl, Qt::LeftButton);
    QCOMPARE(desktop_->urls.size(), 1);
    // Only the end of the address is compared, which leaves the host open.
    QVERIFY2(desktop_->urls[0].toString().endsWith(QStringLiteral("/utilities/account.key.php")),
             qPrintable(desktop_->urls[0].toString()));
    // The link is not a button: OK was not pressed.
    QVERIFY(form_->isVisible());
}

void OptionsTest::captionsFit() {
    // Whatever the font, every caption is read whole, on every page and with every group shown.
    writeSettings("[Alerts]\r\nUse=1\r\n");
    make();
    // Collects every caption that does not fit, so that one run names them all.
    QStringList cut;
    // Counts through the pages, so their enumerators must be consecutive and equal to the tab
    // indexes.
    for (int p = TOptionsForm::MainPage; p <= TOptionsForm::StartupPage; ++p) {
        showOn(TOptionsForm::Page(p));
        for (QWidget* w : form_->MPC->widget(p)->findChildren<QWidget*>()) {
            if (!qobject_cast<QAbstractButton*>(w) && !qobject_cast<QLabel*>(w))
                continue;
            const QRect inParent = w->geometry();
            // A push button's caption needs its text's width; a check box or radio button its own.
            auto* push = qobject_cast<QPushButton*>(w);
            // A push button's size hint includes the style's own padding and minimum, so only the
            // text plus 4 pixels is asked for: a caption 60 wide needs 64.
            const int needed =
                push ? push->fontMetrics().horizontalAdvance(push->text()) + 4 : w->sizeHint().width();
            // Wide enough is not sufficient: a widget that reaches past its parent's edge is
            // clipped there.
            if (w->width() < needed || !w->parentWidget()->rect().contains(inParent))
                cut << w->objectName() + u' ' + w->property("text").toString();
        }
    }
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u'\n')));
}

// A settings file from Windows keeps working; what is shown and written uses '/'.
void OptionsTest::soundPathsReadEitherWayWrittenWithSlash() {
    writeFile(folder() + QStringLiteral("/res/sounds/w.wav"));
    writeFile(folder() + QStringLiteral("/res/sounds/e.wav"));
    // Each doubled backslash is a single one in the file. One path of each kind shows that the
    // first is converted and the second left as it is.
    writeSettings("[Alerts]\r\nWarningSound=res\\sounds\\w.wav\r\nErrorSound=res/sounds/e.wav\r\n");
    make();
    showOn(TOptionsForm::SoundsPage);
    QCOMPARE(form_->WarningSound->text(), QStringLiteral("res/sounds/w.wav"));
    QCOMPARE(form_->ErrorSound->text(), QStringLiteral("res/sounds/e.wav"));
    QTest::mouseClick(form_->OKBtn, Qt::LeftButton);
    QFile f(settingsPath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray saved = f.readAll();
    QVERIFY2(saved.contains("WarningSound=res/sounds/w.wav\r\n"), saved.constData());
    QVERIFY2(saved.contains("ErrorSound=res/sounds/e.wav\r\n"), saved.constData());
    // Covers the whole file, not just the two sound keys.
    QVERIFY2(!saved.contains('\\'), saved.constData());
}

void OptionsTest::keyLinkOpensOnAWholeLeftClickOnly_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("releasedOutside");
    QTest::addColumn<bool>("opens");
    QTest::newRow("left click") << int(Qt::LeftButton) << false << true;
    QTest::newRow("right click") << int(Qt::RightButton) << false << false;
    QTest::newRow("middle click") << int(Qt::MiddleButton) << false << false;
    QTest::newRow("pressed, dragged off") << int(Qt::LeftButton) << true << false;
}

void OptionsTest::keyLinkOpensOnAWholeLeftClickOnly() {
    QFETCH(int, button);
    QFETCH(bool, releasedOutside);
    QFETCH(bool, opens);
    writeSettings({});
    make();
    showOn(TOptionsForm::MainPage);
    QLabel* link = form_->GetUsernameLbl;
    const auto b = Qt::MouseButton(button);
    // Press and release are sent apart so that the release can fall elsewhere. A point 20 pixels
    // past the link's width lies outside it, as when the user drags off before letting go.
    QTest::mousePress(link, b, {}, QPoint(3, 3));
    QTest::mouseRelease(link, b, {}, releasedOutside ? QPoint(link->width() + 20, 3) : QPoint(3, 3));
    QCOMPARE(desktop_->urls.size(), opens ? 1 : 0);
    // A release without its press on the link is no click either.
    QTest::mouseRelease(link, Qt::LeftButton, {}, QPoint(3, 3));
    // In the left click row the count must stay at 1, so the link has to forget the press once its
    // release has come.
    QCOMPARE(desktop_->urls.size(), opens ? 1 : 0);
}

// Like every other window it uses the desktop's font; the key shows a '*' per character.
void OptionsTest::desktopFontAndStarMask() {
    writeSettings({});
    make();
    QCOMPARE(form_->font().family(), QApplication::font().family());
    QCOMPARE(form_->font().pointSizeF(), QApplication::font().pointSizeF());
    form_->ApikeyField->setText(QStringLiteral("k3y!"));
    // displayText() gives what the field shows; text() would still return the key itself.
    QCOMPARE(form_->ApikeyField->displayText(), QStringLiteral("****"));
}

// Creates the QApplication that the widgets need and runs the private slots. The moc file is
// included below because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(OptionsTest)
#include "tst_options.moc"
