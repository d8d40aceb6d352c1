#include "updater/ui/UpdaterMainForm.h"

#include "common/FileSystem.h"
#include "common/LogCategories.h"
#include "common/Paths.h"
#include "common/ProgramFolder.h"
#include "common/ServiceAddresses.h"
#include "common/Transfer.h"
#include "common/Version.h"
#include "common/VersionCompare.h"
#include "updater/core/ProgressText.h"
#include "updater/core/ReleasePlatform.h"
#include "updater/core/ReleaseSource.h"
#include "updater/core/UpdateCore.h"
#include "updater/ui/Gauge.h"
#include "updater/ui/UpdaterTexts.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QFile>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <utility>

namespace quenwick::update {

namespace {

QLabel* label(QWidget* page, const char* text, int left, int top) {
    auto* l = new QLabel(QString::fromUtf8(text), page);
    l->move(left, top);
    l->adjustSize();
    return l;
}

// The size text grows to the left: its right edge stays on the gauge's.
constexpr int downNumRight = 374;
constexpr int downNumTop = 42;
constexpr int downNumWidth = 44;
constexpr int downNumHeight = 13;

void placeDownNum(QLabel* downNum) {
    const int width = std::max(downNumWidth, downNum->sizeHint().width());
    downNum->setGeometry(downNumRight - width, downNumTop, width,
                         std::max(downNumHeight, downNum->sizeHint().height()));
}

} // namespace

TMainForm::TMainForm(QString firstArgument, Host& host, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      firstArgument_(std::move(firstArgument)), host_(host) {
    setWindowTitle(QString::fromUtf8(texts::caption));
    QFont small = font();
    small.setPointSize(8);
    setFont(small);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);
    setFixedSize(428, 142);

    MPC = new QStackedWidget(this);
    MPC->setGeometry(rect());
    p1 = new QWidget;
    p2 = new QWidget;
    MPC->addWidget(p1);
    MPC->addWidget(p2);

    DownloadingLabel = label(p1, texts::downloading, 39, 42);
    DownProgress = new Gauge(p1);
    DownProgress->setGeometry(39, 61, 335, 16);
    DownNum = new QLabel(QString::fromUtf8(texts::noProgressYet), p1);
    DownNum->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    placeDownNum(DownNum);

    StatusLabel = label(p2, texts::statusCaption, 32, 32);
    status = new QLabel(QString::fromUtf8(texts::searching), p2);
    // A refusal may take two or three lines; they end above the button.
    status->setWordWrap(true);
    status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    status->setGeometry(76, 32, width() - 76 - 8, 80 - 32 - 2);
    OKBtn = new QPushButton(QString::fromUtf8(texts::continueButton), p2);
    OKBtn->setGeometry(31, 80, 75, 25);
    OKBtn->setEnabled(false);
    connect(OKBtn, &QPushButton::clicked, this, &TMainForm::OKBtnClick);

    ShowTimer = new QTimer(this);
    ShowTimer->setInterval(showDelayMs);
    connect(ShowTimer, &QTimer::timeout, this, &TMainForm::ShowTimerTimer);

    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());

    // Before anything else reads the folder: an interrupted commit is undone. A folder that is not
    // the user's own belongs to the package manager: nothing here may change it, not even a rollback.
    if (!programFolderIsUsersOwn())
        startRefusal_ = updatedBySystem;
    else if (!lock_.tryLock(programFolder()))
        startRefusal_ = texts::anotherRunning;
    else if (rollBackInterruptedUpdate(programFolder()) == Recovery::Failed)
        startRefusal_ = texts::damaged;
    else
        removeDownloadLeftovers(programFolder());
}

TMainForm::~TMainForm() = default;

void TMainForm::installAccessibility() {
    static bool installed = false;
    if (std::exchange(installed, true))
        return;
    QAccessible::installFactory([](const QString& className, QObject* object) -> QAccessibleInterface* {
        auto* widget = qobject_cast<QWidget*>(object);
        if (className != QLatin1String("quenwick::update::TMainForm") || !widget || !widget->isWindow())
            return nullptr;
        return new QAccessibleWidget(widget, QAccessible::Dialog);
    });
}

void TMainForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FormShow();
}

void TMainForm::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Whatever hid it, the user wants no download: also one that has stalled and reports nothing.
    if (transfer_ && !downloaded_)
        transfer_->cancel();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // While a step runs, the program ends only once it is over: a download then cancels itself,
    // and an installation is never cut off half-way.
    if (!busy_)
        emit finished();
}

void TMainForm::FormShow() {
    MPC->setCurrentWidget(p1);
    if (!started_)
        ShowTimer->start();
}

void TMainForm::ShowTimerTimer() {
    ShowTimer->stop();
    if (started_)
        return;
    started_ = true;
    if (firstArgument_.isEmpty()) {
        close();
        return;
    }
    busy_ = true;
    if (startRefusal_ == texts::anotherRunning) {
        // The running one owns the folder: this one says so and ends without touching anything.
        MPC->setCurrentWidget(p2);
        showStatus(texts::anotherRunning);
        pauseThen(foundPauseMs, [this] {
            close();
            endRun();
        });
        return;
    }
    if (startRefusal_) {
        refuseBeforeDownload(startRefusal_);
        return;
    }
    if (!isValidVersion(firstArgument_)) {
        refuseBeforeDownload(texts::versionInvalid);
        return;
    }
    if (platform::othersMayWrite(programFolder())) {
        refuseBeforeDownload(texts::folderUnsafe);
        return;
    }
    StartUpdate(firstArgument_);
}

void TMainForm::refuseBeforeDownload(const char* text) {
    qCWarning(updateLog).noquote() << "The update did not start:" << text;
    MPC->setCurrentWidget(p2);
    endWith(text);
}

void TMainForm::OKBtnClick() {
    host_.startProgram(programFile(clientProgramName()));
    close();
}

void TMainForm::StartUpdate(const QString& version) {
    version_ = version;
    const ReleaseFiles files = releaseFiles(serviceAddresses().statusBase, version, requestNumber());
    expectedFileName_ = files.fileName;
    signatureUrl_ = files.signature;
    DownloadArchive(files.archive, programFile(QString::fromLatin1(archiveFileName)));
}

void TMainForm::DownloadArchive(const QUrl& url, const QString& file) {
    if (host_.isOffline()) {
        endRun();
        return;
    }
    DownloadLimits limits;
    limits.maxBytes = DownloadLimits::archiveCap;
    // However large the archive and slow the line, a steady transfer goes on; a stalled one
    // ends, and hiding the window cancels.
    limits.deadlineMs = 0;
    transfer_ = std::make_unique<Transfer>(url, file, limits, this);
    connect(transfer_.get(), &Transfer::progress, this, [this](qint64 received, qint64 total) {
        if (DownloadProgress(received, total))
            transfer_->cancel();
    });
    connect(transfer_.get(), &Transfer::finished, this, &TMainForm::archiveTransferred);
    transfer_->start();
}

void TMainForm::archiveTransferred(const TransferResult& result) {
    // A failed download ends in "Update not found"; why is in the status's tooltip and the log.
    downloaded_ = result.outcome == TransferResult::Done;
    if (!downloaded_)
        failed(result.error);
    if (downloaded_)
        fetchSignature();
    else
        FinishDownload();
}

bool TMainForm::DownloadProgress(qint64 progress, qint64 total) {
    if (total > 0) {
        DownNum->setText(downloadSizeText(progress, total, locale()));
        placeDownNum(DownNum);
        DownProgress->setProgress(downloadPercent(progress, total));
    }
    return !isVisible();
}

void TMainForm::fetchSignature() {
    transfer_.release()->deleteLater(); // the archive's, still the sender
    DownloadLimits limits;
    limits.maxBytes = signatureSizeCap;
    transfer_ = std::make_unique<Transfer>(signatureUrl_, programFile(QString::fromLatin1(signatureFileName)),
                                           limits, this);
    connect(transfer_.get(), &Transfer::finished, this, &TMainForm::signatureTransferred);
    transfer_->start();
}

void TMainForm::signatureTransferred(const TransferResult& result) {
    const QString path = programFile(QString::fromLatin1(signatureFileName));
    if (result.outcome != TransferResult::Done) // a missing signature rejects the update
        failed(result.error);
    else {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray signature = file.read(signatureSizeCap + 1);
            if (signature.size() <= signatureSizeCap)
                signature_ = signature;
        }
    }
    QFile::remove(path);
    FinishDownload();
}

void TMainForm::FinishDownload() {
    if (transfer_)
        transfer_.release()->deleteLater(); // still the sender

    MPC->setCurrentWidget(p2);
    CheckArchive();
}

void TMainForm::CheckArchive() {
    const QString archive = programFile(QString::fromLatin1(archiveFileName));
    if (downloaded_ && fileExists(archive)) {
        showStatus(texts::found);
        pauseThen(foundPauseMs, [this] {
            showStatus(texts::extracting);
            ExtractArchive();
        });
    } else {
        QFile::remove(archive);
        showStatus(texts::notFound);
        pauseThen(shortPauseMs, [this] {
            close();
            endRun();
        });
    }
}

void TMainForm::ExtractArchive() {
    const QString path = programFile(QString::fromLatin1(archiveFileName));
    if (!fileExists(path)) {
        endRun();
        return;
    }
    enum class Outcome { installed, rejected, damaged };
    Outcome outcome = Outcome::damaged;
    std::optional<QStringList> deleteList;
    {
        // One open file: the bytes whose signature is checked are the bytes unpacked.
        QFile archive(path);
        try {
            const std::optional<PublicKey> key = PublicKey::parse(trustedKeyLine(builtInKey).toUtf8());
            if (!key)
                throw UpdateRejected(QStringLiteral("no trusted key is configured"));
            if (!isNewerVersion(version_, VersionNumber{version::major, version::minor}))
                throw UpdateRejected(QStringLiteral("the version is not newer than the one running"));
            if (!archive.open(QIODevice::ReadOnly))
                throw UpdateDamaged(archive.errorString());
            verifySignature(archive, signature_, *key, expectedFileName_);
            StagedInstall install(programFolder());
            // A release of another system, or one without its own updater, is no release here.
            install.requireFiles({clientProgramName(), updaterProgramName()});
            install.extract(archive);
            const QStringList deleted = install.commit();
            if (install.hasDeleteList())
                deleteList = deleted;
            outcome = Outcome::installed;
        } catch (const UpdateRejected& e) {
            failed(e.message());
            outcome = Outcome::rejected;
        } catch (const Error& e) {
            failed(e.message());
            outcome = Outcome::damaged;
        } catch (const std::exception& e) {
            failed(QString::fromUtf8(e.what()));
            outcome = Outcome::damaged;
        }
    }
    QFile::remove(path);
    switch (outcome) {
    case Outcome::installed:
        FinishExtraction(deleteList);
        break;
    case Outcome::rejected:
        endWith(texts::rejected);
        break;
    case Outcome::damaged:
        endWith(texts::damaged);
        break;
    }
}

void TMainForm::FinishExtraction(const std::optional<QStringList>& deleteList) {
    showStatus(texts::extracted);
    pauseThen(shortPauseMs, [this, deleteList] {
        if (deleteList)
            ApplyDeleteList(*deleteList);
        else
            endWith(texts::completeWithoutList);
    });
}

void TMainForm::ApplyDeleteList(const QStringList& deleted) {
    // The commit deleted the listed files within its journal, so a kill cannot leave half a list.
    showStatus(texts::deleting);
    Q_UNUSED(deleted);
    QFile::remove(programFile(QString::fromLatin1(deleteListName)));
    endWith(texts::completeAfterList);
}

void TMainForm::endWith(const char* text) {
    showStatus(text);
    OKBtn->setEnabled(true);
    endRun();
}

void TMainForm::endRun() {
    busy_ = false;
    if (!isVisible())
        emit finished();
}

void TMainForm::pauseThen(int ms, std::function<void()> next) {
    QTimer::singleShot(host_.pauseLength(ms), this, std::move(next));
}

void TMainForm::failed(const QString& reason) {
    qCWarning(updateLog).noquote() << "The update failed:" << reason;
    if (failure_.isEmpty())
        failure_ = reason;
}

void TMainForm::showStatus(const char* text) {
    const QString shown = QString::fromUtf8(text);
    status->setText(shown);
    // The first failure's own words stand behind the status that it led to.
    status->setToolTip(failure_);
    status->setAccessibleDescription(failure_);
    emit statusShown(shown);
    // Painted now, so the text stands on the screen through the installation that may follow.
    if (isVisible())
        repaint();
}

} // namespace quenwick::update
