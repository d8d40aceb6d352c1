/*
 * Runs the updater window against a demo service and freshly signed archives, then compares the
 * statuses it showed, the requests it sent and the program folder it left. A case starts from a
 * valid state built by init(): an installed program, settings naming the signing key, and a signed
 * release 1.1. Data rows then spoil one thing or set up a fault, and the window is shown and
 * watched through signal spies, while its questions to the machine go to a recording host. Folder
 * snapshots from before and after carry the main proof, since a refused update must change
 * nothing. The service and the signing key live for the whole run, so init() and cleanup() clear
 * what one case could hand to the next.
 */
#include "common/ProgramFolder.h"
#include "common/UpdateJournal.h"
#include "tests/support/DemoService.h"
#include "tests/updater/ReleaseTools.h"
#include "updater/ui/Gauge.h"
#include "updater/ui/UpdaterMainForm.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <unistd.h>

using namespace quenwick::test;
using quenwick::update::Host;
using quenwick::update::TMainForm;

namespace {

// Answers the window's questions to the machine and records them; pauses take pauseMs.
class TestHost : public Host {
public:
    bool isOffline() override { return offline; }
    // The requested length and the length returned are separate: a test can check that 1000 and
    // 500 were asked for while, with pauseMs at 0, it loses no time waiting.
    int pauseLength(int ms) override {
        pauses << ms;
        return pauseMs;
    }
    // Starts nothing and reports success, so a click on Continue can be checked by the path left
    // in started.
    bool startProgram(const QString& program) override {
        started << program;
        return true;
    }

    bool offline = false;
    int pauseMs = 0;
    QList<int> pauses;
    QStringList started;
};

const QString found = QStringLiteral("Update found");
const QString notFound = QStringLiteral("Update not found");
const QString extracting = QStringLiteral("Extracting files...");
const QString extracted = QStringLiteral("All files extracted.");
const QString deleting = QStringLiteral("Deleting Unnecessary Files");
// The two completion texts differ by the full stop alone: this one is expected when the archive
// brings no delete list, the next one after a list has been worked through.
const QString completeWithoutList = QStringLiteral("Setup complete.");
const QString completeAfterList = QStringLiteral("Setup complete");
const QString rejected = QStringLiteral("Update rejected: the signature is not valid.");
const QString damaged = QStringLiteral("Update failed: the archive is damaged.");
const QString folderUnsafe =
    QStringLiteral("Update failed: the program folder can be changed by other users.");
const QString anotherRunning = QStringLiteral("Another update is running.");

// The installed program before the update.
FolderContents installedFiles() {
    // Paths are relative to the program folder, and dirMark stands in place of a file's bytes for
    // a folder. Folders have to be listed too, because installs() compares this map entry by entry
    // with a snapshot.
    return {{QStringLiteral("Tolvane"), "old client"},
            {QStringLiteral("update"), "old updater"},
            {QStringLiteral("keep.txt"), "not in the update"},
            {QStringLiteral("res"), dirMark},
            {QStringLiteral("res/old.txt"), "old resource"},
            {QStringLiteral("res/sounds"), dirMark},
            {QStringLiteral("res/sounds/Default"), dirMark},
            {QStringLiteral("res/sounds/Default/error.mp3"), "old sound"}};
}

// What the release archive brings: both programs at least.
FolderContents releaseFiles() {
    // Overlaps installedFiles() on purpose: Tolvane, update and error.mp3 are replaced and
    // res/new.txt is added, while keep.txt and res/old.txt are not mentioned and so must survive
    // unless a delete list names them.
    return {{QStringLiteral("Tolvane"), "new client"},
            {QStringLiteral("update"), "new updater"},
            {QStringLiteral("res/new.txt"), "new resource"},
            {QStringLiteral("res/sounds/Default/error.mp3"), "new sound"}};
}

// The text a label showed at each of its paints.
class PaintLog : public QObject {
public:
    // Qt drops an event filter when the filter object is destroyed, so a log on the stack may go
    // before the label it watches.
    explicit PaintLog(QLabel* label) : label_(label) { label->installEventFilter(this); }
    QStringList texts;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The filter runs before the label handles the event, so the text noted is the one about
        // to be drawn.
        if (watched == label_ && event->type() == QEvent::Paint)
            texts << label_->text();
        // False passes the event on; true would swallow the paint and the label would not be
        // drawn.
        return false;
    }

private:
    QLabel* label_;
};

// Takes the first argument of each recorded emission, so the spied signal must have at least one.
QStringList strings(const QSignalSpy& spy) {
    QStringList list;
    for (const QList<QVariant>& call : spy)
        list << call.at(0).toString();
    return list;
}

} // namespace

// Qt Test calls a slot ending in _data to fill the rows for the slot of the same name, then runs
// that slot once for each row, with init() before and cleanup() after it. The helpers stand
// outside the slots section so that they are not run as tests.
class TestUpdater : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void installs_data();
    void installs();
    void rejectsUntrusted_data();
    void rejectsUntrusted();
    void refusesDamagedArchive_data();
    void refusesDamagedArchive();
    void closesWhenNotFound_data();
    void closesWhenNotFound();
    void closesWithoutArgument();
    void staysWhenOffline();
    void hidingCancelsTheDownload_data();
    void hidingCancelsTheDownload();
    void pausesKeepTheWindowLive_data();
    void pausesKeepTheWindowLive();
    void progressOnlyWithTotal();

private:
    // Runs the window with the version argument until it closes or offers Continue.
    void run(const QString& version);
    QString releasePath(const QString& version) const {
        return releases_.filePath(QStringLiteral("tolvane_") + version + QStringLiteral(".7z"));
    }
    // Rewrites the whole settings.ini; a null key leaves the UpdateKey line out.
    void writeSettings(const QString& key);
    void publish(const QString& version, const FolderContents& files);
    QByteArray readFile(const QString& path);
    void writeFile(const QString& path, const QByteArray& data);

    // The service is given this folder at its start, so whatever lies here can be requested.
    // Declared before service_, it is destroyed after it.
    QTemporaryDir releases_;
    std::unique_ptr<DemoService> service_;
    std::unique_ptr<ReleaseTools> tools_;
    std::unique_ptr<QTemporaryDir> root_; // the program folder and what lies beside it
    QString folder_;
    // The folder as it stood before the run. init() takes it after the settings are written;
    // rejectsUntrusted() takes it again, because its rows may change the folder themselves.
    FolderContents before_;
    // Declared before form_ and so destroyed after it: the form is built with this object and may
    // ask it until its own end.
    TestHost host_;
    std::unique_ptr<TMainForm> form_;
    std::unique_ptr<QSignalSpy> statuses_;
    std::unique_ptr<QSignalSpy> finished_;
    QString builtInKey_;                                 // the key built into the program, for one test
    std::unique_ptr<quenwick::UpdateLock> otherUpdater_; // the lock of an updater already running
};

// The release folder must exist before the service is started with its path. One ReleaseTools
// serves all cases, so the key that init() writes to the settings matches the signatures publish()
// makes; rows that need a foreign key create a second object.
void TestUpdater::initTestCase() {
    TMainForm::installAccessibility();
    QVERIFY(releases_.isValid());
    tools_ = std::make_unique<ReleaseTools>();
    QVERIFY2(tools_->isValid(), qPrintable(tools_->errorString()));
    service_ = std::make_unique<DemoService>(QStringList{QStringLiteral("--releases"), releases_.path()});
    QVERIFY2(service_->isRunning(), qPrintable(service_->errorString()));
}

// The order matters: the settings need the service's address and the tools' key, and the snapshot
// comes after them so that settings.ini counts as part of the folder that must stay unchanged. The
// log and the faults are cleared because the service is shared, and installs() counts requests
// exactly.
void TestUpdater::init() {
    root_ = std::make_unique<QTemporaryDir>();
    QVERIFY(root_->isValid());
    folder_ = root_->filePath(QStringLiteral("Quenwick"));
    QVERIFY(QDir().mkpath(folder_));
    quenwick::setProgramFolder(folder_);
    QVERIFY(writeFiles(folder_, installedFiles()));
    writeSettings(tools_->publicKeyLine());
    publish(QStringLiteral("1.1"), releaseFiles());
    before_ = snapshot(folder_);
    // A fresh host also drops the offline flag, the pause length and the records of the case
    // before.
    host_ = TestHost();
    QVERIFY(service_->clearLog());
    QVERIFY(service_->clearFaults());
}

// The spies go before the form they watch, and the second updater's lock is released so that it
// cannot block the next case.
void TestUpdater::cleanup() {
    finished_.reset();
    statuses_.reset();
    form_.reset();
    otherUpdater_.reset();
    builtInKey_.clear();
    // Some rows widen the folder's permissions or take the owner's write bit away. Without that
    // bit the entries inside could not be deleted when init() replaces the temporary folder.
    QFile::setPermissions(folder_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                       QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
    // An archive left here would still be served to the next case, such as the 1.0 that one row
    // publishes.
    for (const QString& name : QDir(releases_.path()).entryList(QDir::Files))
        QFile::remove(releases_.filePath(name));
}

void TestUpdater::writeSettings(const QString& key) {
    QByteArray text = "[Service]\r\nStatusBase=" + service_->baseUrl().toUtf8() + "\r\n";
    // Tests for null, not for empty: an empty but non-null key would still write the line, with
    // nothing after the equals sign.
    if (!key.isNull())
        text += "UpdateKey=" + key.toUtf8() + "\r\n";
    writeFile(folder_ + u'/' + QStringLiteral("settings.ini"), text);
}

void TestUpdater::publish(const QString& version, const FolderContents& files) {
    // A failed check leaves just this helper, and the caller goes on. That is why the tests with
    // rows of functions ask QTest::currentTestFailed() afterwards.
    QVERIFY2(tools_->makeArchive(releasePath(version), files), qPrintable(tools_->errorString()));
    // Signing comes second because the signature covers the bytes of the finished archive. A test
    // that needs other contents calls publish() again for 1.1, in place of what init() made.
    QVERIFY2(tools_->sign(releasePath(version)), qPrintable(tools_->errorString()));
}

// A file that cannot be opened gives an empty array, just like an empty file, so a comparison with
// expected bytes then fails.
QByteArray TestUpdater::readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void TestUpdater::writeFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(data), data.size());
}

// The built-in key is set after construction but before show(), and the spies are attached before
// show() too, so that the first status is not missed.
void TestUpdater::run(const QString& version) {
    form_ = std::make_unique<TMainForm>(version, host_);
    if (!builtInKey_.isEmpty())
        form_->builtInKey = builtInKey_;
    statuses_ = std::make_unique<QSignalSpy>(form_.get(), &TMainForm::statusShown);
    finished_ = std::make_unique<QSignalSpy>(form_.get(), &TMainForm::finished);
    form_->show();
    // A run has two possible ends: Continue becomes enabled after an installation or most
    // refusals, or the window finishes by itself. The wait keeps the event loop running, which the
    // download needs.
    QTRY_VERIFY_WITH_TIMEOUT(form_->OKBtn->isEnabled() || !finished_->isEmpty(), 60000);
}

void TestUpdater::installs_data() {
    QTest::addColumn<QByteArray>("deleteList"); // null: the archive has none
    QTest::addColumn<QStringList>("statuses");
    // Names that must be gone afterwards. The second row mixes three line ends, CR LF, LF and a
    // lone CR, so its tail has to be read as two lines: ../outside.txt, which is skipped, and
    // keep.txt, which goes.
    QTest::addColumn<QStringList>("deleted");

    QTest::newRow("no delete list") << QByteArray()
                                    << QStringList{found, extracting, extracted, completeWithoutList}
                                    << QStringList{};
    // A file under a subfolder goes; a missing file, an empty line and a line leading out are skipped.
    QTest::newRow("delete list") << QByteArray("res/old.txt\r\n\r\nmissing.txt\n../outside.txt\rkeep.txt")
                                 << QStringList{found, extracting, extracted, deleting, completeAfterList}
                                 << QStringList{QStringLiteral("res/old.txt"), QStringLiteral("keep.txt")};
}

void TestUpdater::installs() {
    QFETCH(QByteArray, deleteList);
    QFETCH(QStringList, statuses);
    QFETCH(QStringList, deleted);

    FolderContents release = releaseFiles();
    // A null list means no updscript.dat in the archive at all, which leads to the other
    // completion text.
    if (!deleteList.isNull())
        release.insert(QStringLiteral("updscript.dat"), deleteList);
    publish(QStringLiteral("1.1"), release);
    writeFile(root_->filePath(QStringLiteral("outside.txt")), "beside the folder");

    run(QStringLiteral("1.1"));

    QCOMPARE(strings(*statuses_), statuses);
    // The same two pauses are expected in both rows; working through a delete list adds none.
    QCOMPARE(host_.pauses, (QList<int>{1000, 500}));
    QVERIFY(form_->OKBtn->isEnabled());
    QVERIFY(finished_->isEmpty());
    // Builds the expected folder in layers: installed files, then the release over them, then the
    // deletions. In the delete list row res/old.txt and keep.txt are gone, but res stays, since
    // res/new.txt is in it.
    FolderContents expected = installedFiles();
    // installedFiles() does not hold settings.ini, which init() writes separately, so its bytes
    // come from the earlier snapshot: an update must not touch them.
    expected.insert(QStringLiteral("settings.ini"), before_.value(QStringLiteral("settings.ini")));
    for (const QString& name : releaseFiles().keys())
        expected.insert(name, releaseFiles().value(name));
    for (const QString& name : deleted)
        expected.remove(name);
    // Nothing of the update stays: no archive, signature, delete list, staging or backup.
    QCOMPARE(snapshot(folder_), expected);
    QCOMPARE(readFile(root_->filePath(QStringLiteral("outside.txt"))), QByteArray("beside the folder"));

    // Exactly two requests, the archive first and its signature second; the signature is asked for
    // without the rand part.
    QStringList requests = service_->requestLog();
    QCOMPARE(requests.size(), 2);
    const QString archiveRequest = QStringLiteral("GET /linux/tolvane_1.1.7z?rand=");
    QVERIFY2(requests.at(0).startsWith(archiveRequest), qPrintable(requests.at(0)));
    bool isNumber = false;
    // The number differs from run to run, so its form and range are checked instead of its value.
    // toInt() also returns 0 for text that is no number, which is why isNumber is needed.
    const int rand = requests.at(0).mid(archiveRequest.size()).toInt(&isNumber);
    QVERIFY(isNumber && rand >= 0 && rand <= 9999);
    QCOMPARE(requests.at(1), QStringLiteral("GET /linux/tolvane_1.1.7z.minisig"));

    // Continue starts the client from the program folder and ends the updater.
    QTest::mouseClick(form_->OKBtn, Qt::LeftButton);
    QCOMPARE(host_.started, QStringList{folder_ + u'/' + QStringLiteral("Tolvane")});
    QCOMPARE(finished_->size(), 1);
    QVERIFY(!form_->isVisible());
}

void TestUpdater::rejectsUntrusted_data() {
    QTest::addColumn<QString>("version");
    // A row holds a function instead of making its change here, because Qt Test fills the table
    // before init() has built the case's folder and release. rejectsUntrusted() calls it with the
    // test object.
    QTest::addColumn<std::function<void(TestUpdater*)>>("spoil");
    QTest::addColumn<QStringList>("statuses"); // empty: found, extracting, rejected

    using Spoil = std::function<void(TestUpdater*)>;
    // The rows capture this helper by value, since they run after this function has returned.
    const auto signatureFile = [](TestUpdater* t) {
        return t->releasePath(QStringLiteral("1.1")) + ".minisig";
    };
    QTest::newRow("archive changed after signing") << "1.1" << Spoil([](TestUpdater* t) {
        const QString path = t->releasePath(QStringLiteral("1.1"));
        QByteArray bytes = t->readFile(path);
        // Flips the lowest bit of the middle byte, for example 0x41 to 0x40. The size and both
        // ends of the file stay as they were, so it takes the signature to notice.
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 1);
        t->writeFile(path, bytes);
    }) << QStringList();
    QTest::newRow("signature changed") << "1.1" << Spoil([signatureFile](TestUpdater* t) {
        QList<QByteArray> lines = t->readFile(signatureFile(t)).split('\n');
        lines[1][20] = lines[1][20] == 'A' ? 'B' : 'A';
        t->writeFile(signatureFile(t), lines.join('\n'));
    }) << QStringList();
    QTest::newRow("trusted comment edited") << "1.1" << Spoil([signatureFile](TestUpdater* t) {
        QByteArray text = t->readFile(signatureFile(t));
        // Puts an extra digit before the time, so 17 would become 117. The archive and its own
        // signature still match; what no longer fits is the second signature, which covers the
        // trusted comment.
        text.replace("timestamp:", "timestamp:1");
        t->writeFile(signatureFile(t), text);
    }) << QStringList();
    // Finding an update depends on the archive alone, so the statuses still run through Update
    // found before the rejection.
    QTest::newRow("signature missing")
        << "1.1" << Spoil([signatureFile](TestUpdater* t) { QFile::remove(signatureFile(t)); })
        << QStringList();
    QTest::newRow("signature malformed") << "1.1" << Spoil([signatureFile](TestUpdater* t) {
        t->writeFile(signatureFile(t), "not a signature\n");
    }) << QStringList();
    QTest::newRow("signed by another key") << "1.1" << Spoil([](TestUpdater* t) {
        // A second ReleaseTools has its own key. Signing again replaces the signature file, while
        // the settings still name the key of tools_.
        ReleaseTools other;
        QVERIFY(other.isValid());
        QVERIFY(other.sign(t->releasePath(QStringLiteral("1.1"))));
    }) << QStringList();
    QTest::newRow("no key configured")
        << "1.1" << Spoil([](TestUpdater* t) { t->writeSettings(QString()); }) << QStringList();
    QTest::newRow("key malformed") << "1.1" << Spoil([](TestUpdater* t) {
        t->writeSettings(QStringLiteral("RWQnotakey"));
    }) << QStringList();
    // An older release offered under a newer name names its own file in the trusted comment.
    QTest::newRow("another release's file") << "1.1" << Spoil([](TestUpdater* t) {
        t->publish(QStringLiteral("1.0"), releaseFiles());
        // QFile::rename() does not overwrite an existing file, so the 1.1 pair has to go before
        // the 1.0 pair can take its names.
        QFile::remove(t->releasePath(QStringLiteral("1.1")));
        QFile::remove(t->releasePath(QStringLiteral("1.1")) + ".minisig");
        QFile::rename(t->releasePath(QStringLiteral("1.0")), t->releasePath(QStringLiteral("1.1")));
        QFile::rename(t->releasePath(QStringLiteral("1.0")) + ".minisig",
                      t->releasePath(QStringLiteral("1.1")) + ".minisig");
    }) << QStringList();
    // Archive, signature and file name all agree here, which leaves the version number as the
    // reason for the refusal.
    QTest::newRow("not newer than the running version")
        << "1.0" << Spoil([](TestUpdater* t) { t->publish(QStringLiteral("1.0"), releaseFiles()); })
        << QStringList();
    // The rows using this list are signed by the configured key, so the signature holds and the
    // contents are refused: the last status says damaged, not rejected.
    const QStringList refusedArchive{found, extracting, damaged};
    // Signed with the same key for another system: neither program of this one is in it.
    QTest::newRow("another system's release") << "1.1" << Spoil([](TestUpdater* t) {
        t->publish(QStringLiteral("1.1"), {{QStringLiteral("Tolvane.exe"), "windows client"},
                                           {QStringLiteral("update.exe"), "windows updater"}});
    }) << refusedArchive;
    QTest::newRow("release without its updater") << "1.1" << Spoil([](TestUpdater* t) {
        FolderContents release = releaseFiles();
        release.remove(QStringLiteral("update"));
        t->publish(QStringLiteral("1.1"), release);
    }) << refusedArchive;
    QTest::newRow("release with a folder named like the updater") << "1.1" << Spoil([](TestUpdater* t) {
        FolderContents release = releaseFiles();
        release.remove(QStringLiteral("update"));
        // The entry makes update a folder in the archive, so a check that merely looks for the
        // name would be fooled.
        release.insert(QStringLiteral("update/inner"), "not a program");
        t->publish(QStringLiteral("1.1"), release);
    }) << refusedArchive;
    // The settings name the signing key, but the key built into the program is another one.
    QTest::newRow("built-in key wins over UpdateKey=") << "1.1" << Spoil([](TestUpdater* t) {
        ReleaseTools other;
        QVERIFY(other.isValid());
        t->builtInKey_ = other.publicKeyLine();
    }) << QStringList();
    QTest::newRow("settings file others can write") << "1.1" << Spoil([](TestUpdater* t) {
        // Adds one bit to the file and leaves the folder's own permissions alone, so it is the
        // file that gets refused. The expected statuses still begin with Update found, unlike
        // those of the link row that follows.
        QFile::setPermissions(t->folder_ + QStringLiteral("/settings.ini"),
                              QFile::permissions(t->folder_ + QStringLiteral("/settings.ini")) |
                                  QFileDevice::WriteGroup);
    }) << QStringList();
    QTest::newRow("settings file is a link") << "1.1" << Spoil([](TestUpdater* t) {
        const QString settings = t->folder_ + QStringLiteral("/settings.ini");
        // The file keeps its contents and is merely moved beside the program folder, so being
        // reached through a link is the one thing that differs.
        QVERIFY(QFile::rename(settings, t->root_->filePath(QStringLiteral("elsewhere.ini"))));
        QVERIFY(QFile::link(t->root_->filePath(QStringLiteral("elsewhere.ini")), settings));
        // A link is not read at all: neither the key nor the test service's address is seen.
    }) << QStringList{notFound};
    // Refused before anything is downloaded.
    QTest::newRow("program folder others can write") << "1.1" << Spoil([](TestUpdater* t) {
        QVERIFY(QFile::setPermissions(t->folder_, QFile::permissions(t->folder_) | QFileDevice::WriteOther));
    }) << QStringList{folderUnsafe};
    // Group and others have a row each, so a check that looked at one of the two bits would fail
    // here.
    QTest::newRow("program folder its group can write") << "1.1" << Spoil([](TestUpdater* t) {
        QVERIFY(QFile::setPermissions(t->folder_, QFile::permissions(t->folder_) | QFileDevice::WriteGroup));
    }) << QStringList{folderUnsafe};
    // Installed by the system's package manager: not the user's to write, so not the updater's to
    // change, whatever the release holds (root may write anywhere: for it the folder is another's).
    QTest::newRow("program folder of the system") << "1.1" << Spoil([](TestUpdater* t) {
        // Permission bits do not stop root, so for root the folder is given to another owner; any
        // other user just loses the write bit. cleanup() restores the permissions.
        if (::geteuid() == 0)
            QVERIFY(::chown(QFile::encodeName(t->folder_).constData(), 65534, 65534) == 0);
        else
            QVERIFY(QFile::setPermissions(t->folder_, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }) << QStringList{QString::fromUtf8(quenwick::updatedBySystem)};
    // Another updater holds the folder: this one touches nothing, not even the archive it leaves.
    QTest::newRow("second updater while one runs") << "1.1" << Spoil([](TestUpdater* t) {
        // Kept in a member, because a local lock would be released when this function returns,
        // before the window runs.
        t->otherUpdater_ = std::make_unique<quenwick::UpdateLock>();
        QVERIFY(t->otherUpdater_->tryLock(t->folder_));
        t->writeFile(t->folder_ + QStringLiteral("/update.7z.Ab12Cd"), "the other one's download");
    }) << QStringList{anotherRunning};
}

void TestUpdater::rejectsUntrusted() {
    QFETCH(QString, version);
    QFETCH(std::function<void(TestUpdater*)>, spoil);
    QFETCH(QStringList, statuses);
    // The empty list in a row stands for the common course: downloaded, then refused at the
    // signature check.
    if (statuses.isEmpty())
        statuses = QStringList{found, extracting, rejected};
    // A check that fails inside a row's function leaves that function alone, so the failure is
    // asked for here; otherwise the test would run on a half-prepared state.
    spoil(this);
    if (QTest::currentTestFailed())
        return;
    // Taken again after the spoiling, so that the row's own changes, such as the other updater's
    // download, count as what must stay.
    before_ = snapshot(folder_);

    run(version);

    QCOMPARE(strings(*statuses_), statuses);
    QCOMPARE(form_->status->text(), statuses.last());
    // Both end the updater at once: nothing is there to accept.
    if (statuses.last() == anotherRunning || statuses.last() == notFound) {
        QCOMPARE(finished_->size(), 1);
        QVERIFY(!form_->OKBtn->isEnabled());
    } else {
        QVERIFY(form_->OKBtn->isEnabled());
    }
    // A single status means that the run ended before its first request. For the link row it also
    // shows that the demo service's address was not taken from the settings.
    if (statuses.size() == 1)
        QVERIFY(service_->requestLog().isEmpty());
    // Whatever failed says why behind the status, for the pointer and for a screen reader alike.
    if (statuses.size() > 1 || statuses.last() == notFound)
        QVERIFY2(!form_->status->toolTip().isEmpty(), qPrintable(form_->status->text()));
    QCOMPARE(form_->status->accessibleDescription(), form_->status->toolTip());
    QCOMPARE(snapshot(folder_), before_);
}

void TestUpdater::refusesDamagedArchive_data() {
    QTest::addColumn<std::function<void(TestUpdater*)>>("make");
    using Make = std::function<void(TestUpdater*)>;
    QTest::newRow("cut off") << Make([](TestUpdater* t) {
        // Keeps the first half of the file, so 1000 bytes would become 500.
        const QString path = t->releasePath(QStringLiteral("1.1"));
        t->writeFile(path, t->readFile(path).left(QFileInfo(path).size() / 2));
    });
    QTest::newRow("not an archive") << Make(
        [](TestUpdater* t) { t->writeFile(t->releasePath(QStringLiteral("1.1")), "just text"); });
    QTest::newRow("entry with an absolute path") << Make([](TestUpdater* t) {
        // An absolute path would lead out of the folder being extracted to. The whole archive is
        // refused for it, not just the entry.
        QVERIFY(t->tools_->makeArchiveWithAbsoluteEntry(t->releasePath(QStringLiteral("1.1"))));
    });
}

void TestUpdater::refusesDamagedArchive() {
    QFETCH(std::function<void(TestUpdater*)>, make);
    make(this);
    // make() changes the release folder and not the program folder, so the snapshot from init()
    // still holds. The damage comes before the signing, which is what sets these rows apart from a
    // plain bad signature.
    if (QTest::currentTestFailed())
        return;
    // Signed as it is: the signature is good, the archive is not.
    QVERIFY(tools_->sign(releasePath(QStringLiteral("1.1"))));

    run(QStringLiteral("1.1"));

    QCOMPARE(strings(*statuses_), (QStringList{found, extracting, damaged}));
    QVERIFY(form_->OKBtn->isEnabled());
    QCOMPARE(snapshot(folder_), before_);
}

void TestUpdater::closesWhenNotFound_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("staleArchive");
    QTest::addColumn<QByteArray>("fault"); // the archive's answer made to fail this way

    // Version 1.5 is not published by any case. The two fault rows ask for 1.1, which is there,
    // and spoil the service's answer instead.
    QTest::newRow("version not served") << "1.5" << false << QByteArray();
    QTest::newRow("server error") << "1.1" << false << QByteArray("status");
    QTest::newRow("cut off transfer") << "1.1" << false << QByteArray("short");
    // Without a fresh signature an archive of an earlier run is not trusted: it goes.
    QTest::newRow("archive of an earlier run") << "1.5" << true << QByteArray();
}

void TestUpdater::closesWhenNotFound() {
    QFETCH(QString, version);
    QFETCH(bool, staleArchive);
    QFETCH(QByteArray, fault);
    // The old archive is put in after init() took before_, and the snapshot is not renewed: the
    // last comparison holds only if the window has removed the file.
    if (staleArchive)
        QVERIFY(
            QFile::copy(releasePath(QStringLiteral("1.1")), folder_ + u'/' + QStringLiteral("update.7z")));
    // The fault is set for the path alone, without the rand number that the window adds.
    if (!fault.isEmpty())
        QVERIFY(service_->setFault(QStringLiteral("/linux/tolvane_1.1.7z"), QString::fromLatin1(fault)));

    run(version);

    QCOMPARE(strings(*statuses_), QStringList{notFound});
    QCOMPARE(host_.pauses, QList<int>{500});
    QCOMPARE(finished_->size(), 1);
    QVERIFY(!form_->isVisible());
    QVERIFY(!form_->OKBtn->isEnabled());
    QCOMPARE(snapshot(folder_), before_);
}

void TestUpdater::closesWithoutArgument() {
    // Built here and not through run(), because the accessible role and name are checked before
    // the window is shown.
    form_ = std::make_unique<TMainForm>(QString(), host_);
    // A screen reader meets a dialog with its caption, not a nameless part.
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(form_.get());
    QVERIFY(reader);
    QCOMPARE(reader->role(), QAccessible::Dialog);
    QCOMPARE(reader->text(QAccessible::Name), QStringLiteral("Zarnell Updater"));
    QSignalSpy statuses(form_.get(), &TMainForm::statusShown);
    QSignalSpy finished(form_.get(), &TMainForm::finished);
    form_->show();
    // wait() counts emissions from its call on, so the window must finish from the event loop and
    // not already inside show().
    QVERIFY(finished.wait(5000));
    QVERIFY(!form_->isVisible());
    QVERIFY(statuses.isEmpty());
    QVERIFY(service_->requestLog().isEmpty());
    QCOMPARE(snapshot(folder_), before_);
}

void TestUpdater::staysWhenOffline() {
    host_.offline = true;
    form_ = std::make_unique<TMainForm>(QStringLiteral("1.1"), host_);
    QSignalSpy statuses(form_.get(), &TMainForm::statusShown);
    QSignalSpy finished(form_.get(), &TMainForm::finished);
    form_->show();
    // Showing the window just starts this timer; the work begins when it fires.
    QVERIFY(form_->ShowTimer->isActive());
    // An offline run gives no signal to wait for, so the test waits for the timer to stop and then
    // checks that nothing else has happened.
    QTRY_VERIFY_WITH_TIMEOUT(!form_->ShowTimer->isActive(), 5000);

    QVERIFY(form_->isVisible());
    QCOMPARE(form_->MPC->currentWidget(), form_->p1);
    QCOMPARE(form_->DownProgress->progress(), 0);
    QVERIFY(statuses.isEmpty());
    QVERIFY(finished.isEmpty());
    QVERIFY(service_->requestLog().isEmpty());
    QCOMPARE(snapshot(folder_), before_);
}

void TestUpdater::hidingCancelsTheDownload_data() {
    QTest::addColumn<bool>("stalled"); // no byte of the body comes, so no progress is reported

    QTest::newRow("hidden once the sizes show") << false;
    QTest::newRow("hidden while the answer stalls") << true;
}

void TestUpdater::hidingCancelsTheDownload() {
    QFETCH(bool, stalled);
    // A slow archive that would take minutes to arrive, so the cancel always comes first: the
    // window is hidden once the first sizes show.
    FolderContents release = releaseFiles();
    QByteArray noise(64 * 1024, '\0');
    // The fixed start value gives the same bytes in every run, and the unsigned arithmetic wraps
    // at 32 bits by definition. The top 8 bits are used because the low bits of such a generator
    // repeat quickly. The first state is 1015568748, so the first byte is 60. Noise hardly
    // compresses, which keeps the archive near 64 KB.
    quint32 state = 1;
    for (char& byte : noise) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    release.insert(QStringLiteral("res/noise.bin"), noise);
    publish(QStringLiteral("1.1"), release);
    if (stalled) {
        // The head, then nothing for 8 s: longer than the wait below.
        QVERIFY(service_->setFault(QStringLiteral("/linux/tolvane_1.1.7z"), QStringLiteral("stall"),
                                   {{QStringLiteral("ms"), 8000}}));
    } else {
        // 16 bytes every 20 ms make 800 bytes a second, so 64 KB need about 82 s, longer than the
        // 60 s wait further down.
        QVERIFY(service_->setFault(QStringLiteral("/linux/tolvane_1.1.7z"), QStringLiteral("trickle"),
                                   {{QStringLiteral("bytes"), 16}, {QStringLiteral("ms"), 20}}));
    }
    // run() would show the window at once; here the hooks that hide it have to be connected first.
    form_ = std::make_unique<TMainForm>(QStringLiteral("1.1"), host_);
    statuses_ = std::make_unique<QSignalSpy>(form_.get(), &TMainForm::statusShown);
    finished_ = std::make_unique<QSignalSpy>(form_.get(), &TMainForm::finished);
    QString sizesSeen;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        // The label begins as "(0/0 0%)" and changes to a form like "( 1.5 KB /10 KB )" with the
        // first known sizes, so the space after the bracket tells them apart. The text stays after
        // hiding, and the visibility test keeps later ticks from acting again.
        if (form_->DownNum->text().startsWith(QStringLiteral("( ")) && form_->isVisible()) {
            sizesSeen = form_->DownNum->text();
            form_->hide();
        }
    });
    if (stalled) {
        // Half a second into the download, well before the stall limit would end it.
        connect(form_->ShowTimer, &QTimer::timeout, this,
                [&] { QTimer::singleShot(500, form_.get(), [&] { form_->hide(); }); });
    } else {
        watch.start(5);
    }
    form_->show();
    // Sooner than the stalled answer could end by itself: it is the hiding that ends the download.
    QTRY_VERIFY_WITH_TIMEOUT(!finished_->isEmpty(), stalled ? 6000 : 60000);

    if (!stalled)
        QVERIFY2(sizesSeen.endsWith(QStringLiteral(" KB )")), qPrintable(sizesSeen));
    // A cancelled download ends like one that was not found, and leaves no partial archive behind.
    QCOMPARE(strings(*statuses_), QStringList{notFound});
    QCOMPARE(snapshot(folder_), before_);
}

void TestUpdater::pausesKeepTheWindowLive_data() {
    QTest::addColumn<QString>("closeDuring"); // the status whose pause sees the window closed
    QTest::addColumn<QStringList>("repainted");

    QTest::newRow("left open") << QString() << QStringList{found, extracted};
    // As at any other time while a step runs: the installation goes on, then the program may end.
    QTest::newRow("closed while Update found stands") << found << QStringList{};
}

void TestUpdater::pausesKeepTheWindowLive() {
    QFETCH(QString, closeDuring);
    QFETCH(QStringList, repainted);
    // Both pauses take 400 ms, so the request made 200 ms after a status falls well inside its
    // pause.
    host_.pauseMs = 400;
    form_ = std::make_unique<TMainForm>(QStringLiteral("1.1"), host_);
    statuses_ = std::make_unique<QSignalSpy>(form_.get(), &TMainForm::statusShown);
    finished_ = std::make_unique<QSignalSpy>(form_.get(), &TMainForm::finished);
    PaintLog paints(form_->status);
    // Half-way through each pause the window is asked to repaint, as when it is uncovered.
    QStringList asked;
    connect(form_.get(), &TMainForm::statusShown, this, [&](const QString& text) {
        QTimer::singleShot(host_.pauseMs / 2, form_.get(), [&, text] {
            // The open row passes a null string, which equals none of the statuses, so nothing is
            // closed there.
            if (text == closeDuring)
                form_->close();
            // Drops the request if another status has taken over or the window is closed. In the
            // closing row close() has just run, so asked stays empty and no repaint is expected.
            if (form_->status->text() != text || !form_->isVisible())
                return;
            asked << text;
            // Forgets earlier paints. update() merely queues a paint, so the text turns up again
            // only if the event loop runs during the pause.
            paints.texts.clear();
            form_->status->update();
        });
    });
    QStringList repaintedInPause;
    // Judges a pause when the next status arrives. Update found appears at 0 ms, is asked to
    // repaint at 200 ms, and counts if its paint was logged before the next status at about 400
    // ms. The last status has no successor and is therefore not counted.
    connect(form_.get(), &TMainForm::statusShown, this, [&] {
        if (!asked.isEmpty() && paints.texts.contains(asked.last()) &&
            !repaintedInPause.contains(asked.last()))
            repaintedInPause << asked.last();
    });
    form_->show();
    QTRY_VERIFY_WITH_TIMEOUT(form_->OKBtn->isEnabled() || !finished_->isEmpty(), 60000);

    // The full list is expected in the closing row too: closing the window does not cut an
    // installation short.
    QCOMPARE(strings(*statuses_), (QStringList{found, extracting, extracted, completeWithoutList}));
    QCOMPARE(repaintedInPause, repainted);
    QCOMPARE(host_.pauses, (QList<int>{1000, 500}));
    // Left open, the window waits for Continue and has not finished; closed early, it finishes
    // exactly once, after the installation.
    QCOMPARE(finished_->size(), closeDuring.isEmpty() ? 0 : 1);
    QCOMPARE(readFile(folder_ + QStringLiteral("/Tolvane")), QByteArray("new client"));
}

void TestUpdater::progressOnlyWithTotal() {
    TMainForm form(QStringLiteral("1.1"), host_);
    // Fixes the decimal sign, so that 1.5 has a point whatever the system's language.
    form.setLocale(QLocale::c());
    form.show();
    // Stops the timer before it can fire, so no download starts and DownloadProgress() is called
    // by this test alone.
    form.ShowTimer->stop();

    // A total of 0 means that the size is not known: the label and the gauge keep their starting
    // values. The result false lets the download go on.
    QVERIFY(!form.DownloadProgress(512, 0));
    QCOMPARE(form.DownNum->text(), QStringLiteral("(0/0 0%)"));
    QCOMPARE(form.DownProgress->progress(), 0);

    // 1536 / 1024 is 1.5 KB, 10240 / 1024 is 10 KB, and 1536 * 100 / 10240 gives 15 percent.
    QVERIFY(!form.DownloadProgress(1536, 10240));
    QCOMPARE(form.DownNum->text(), QStringLiteral("( 1.5 KB /10 KB )"));
    QCOMPARE(form.DownProgress->progress(), 15);
    // The size text grows to the left: its right edge stays at the gauge's.
    QCOMPARE(form.DownNum->geometry().right() + 1, 374);
    // QRect::right() is left + width - 1, so adding 1 gives the real edge.
    QCOMPARE(form.DownProgress->geometry().right() + 1, 374);

    // A later call without a total must not wipe the sizes already shown, even though 4096 bytes
    // have arrived by then.
    QVERIFY(!form.DownloadProgress(4096, 0));
    QCOMPARE(form.DownNum->text(), QStringLiteral("( 1.5 KB /10 KB )"));
    QCOMPARE(form.DownProgress->progress(), 15);

    form.hide();
    // Once the window is hidden the result turns to true, which asks for the download to be
    // cancelled.
    QVERIFY(form.DownloadProgress(2048, 10240));
}

// Provides main() with the application object that the widgets need. The moc output is included
// after it because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestUpdater)
#include "tst_updater.moc"
