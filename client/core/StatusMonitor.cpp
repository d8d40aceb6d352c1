#include "StatusMonitor.h"

#include "AlertPlayer.h"
#include "Clock.h"
#include "Downloader.h"
#include "Error.h"
#include "FreeMemory.h"
#include "IniFile.h"
#include "LiveSettings.h"
#include "Paths.h"
#include "ProgramFolder.h"
#include "ServiceAddresses.h"
#include "SettingsFile.h"
#include "SpeechQueue.h"
#include "StatusRequest.h"
#include "TargetList.h"
#include "Texts.h"
#include "Version.h"
#include "VersionCompare.h"

#include <QFile>
#include <QTimer>
#include <algorithm>
#include <utility>

namespace quenwick {

namespace {

QString statusFilePath() {
    return programFile(QString::fromUtf8(texts::statusFile));
}

QString versionFilePath() {
    return programFile(QString::fromUtf8(texts::versionFile));
}

} // namespace

StatusMonitor::StatusMonitor(LiveSettings& settings, QObject* parent)
    : QObject(parent), settings_(settings), offline_([] { return isOffline(); }) {
    MainTimer = new QTimer(this);
    MainTimer->setInterval(settings::pollIntervalMs(1));
    connect(MainTimer, &QTimer::timeout, this, &StatusMonitor::RefreshStatus);
    SpeakTimer = new QTimer(this);
    SpeakTimer->setInterval(100);
    SpeakTimer->setSingleShot(true);
    connect(SpeakTimer, &QTimer::timeout, this, &StatusMonitor::SpeakTimerTimer);
    connect(&settings_, &LiveSettings::changed, this, &StatusMonitor::followSettings);
}

StatusMonitor::~StatusMonitor() {
    cancelTransfers();
    // Whoever shows the targets lets go of them before the list goes.
    ClearTree();
}

void StatusMonitor::setOfflineTest(std::function<bool()> test) {
    offline_ = std::move(test);
}

void StatusMonitor::setDesktopQuietTest(std::function<bool()> test) {
    desktopQuiet_ = std::move(test);
}

void StatusMonitor::setAlertOutputs(AlertPlayer* alerts, SpeechQueue* speech) {
    alerts_ = alerts;
    speech_ = speech;
}

void StatusMonitor::SpeakTimerTimer() {
    if (speech_)
        speech_->say(speechText_);
}

void StatusMonitor::followSettings() {
    // Setting an interval restarts a running timer: only a changed one may.
    const int interval = settings::pollIntervalMs(settings_.values().updInt);
    if (MainTimer->interval() != interval)
        MainTimer->setInterval(interval);
}

// ---- messages and tray ----------------------------------------------------------------------

void StatusMonitor::ShowStatusMessage(MessageCode code) {
    // An unknown code shows the panel with the text it had, as the window's own routine would.
    if (code < statusMessages.size()) {
        const StatusMessage& m = statusMessages[code];
        if (m.trayState >= 0)
            SetTrayState(TrayState(m.trayState), QString());
        shownMessage_ = code;
    }
    ClearTree();
    emit messageShown(code);
}

void StatusMonitor::HideStatusMessage() {
    shownMessage_.reset();
    emit messageHidden();
}

void StatusMonitor::SetTrayState(TrayState code, const QString& hint) {
    trayState_ = code;
    trayHint_ = hint;
    emit trayStateChanged(code, hint);
}

// ---- poll cycle -----------------------------------------------------------------------------

void StatusMonitor::RefreshStatus() {
    if (pollRunning()) {
        // One poll at a time: a second one would rewrite the response under the running download.
        pending_ = Pending::Refresh;
        return;
    }
    // Running from here: whatever the signals below set off waits for this cycle.
    cycle_ = Cycle::Requesting;
    ClearTree();
    emit loadingChanged(true);
    SetTrayState(TrayLoading, QString());
    request();
}

void StatusMonitor::RequestStatus() {
    if (pollRunning()) {
        pending_ = Pending::Request;
        return;
    }
    cycle_ = Cycle::Requesting;
    request();
}

void StatusMonitor::request() {
    const Settings& s = settings_.values();
    if (const int message = DecideRequestMessage(s); message >= 0) {
        ShowStatusMessage(MessageCode(message));
        finishPoll();
        return;
    }
    const QUrl url = StatusRequestUrl(serviceAddresses().statusBase, s.username, s.apiKey, DrawRequestRand());
    QFile::remove(statusFilePath());
    DownloadFile(url, statusFilePath(), DownloadStatus);
    // Offline, or nothing to fetch: the cycle ended without a download.
    if (!statusTransfer_)
        finishPoll();
}

void StatusMonitor::finishPoll() {
    cycle_ = Cycle::Idle;
    emit pollFinished();
    runPending();
}

void StatusMonitor::runPending() {
    const Pending next = std::exchange(pending_, Pending::None);
    if (next == Pending::None)
        return;
    // From the event loop, so the finished cycle unwinds first.
    QTimer::singleShot(0, this, [this, next] {
        if (next == Pending::Refresh)
            RefreshStatus();
        else
            RequestStatus();
    });
}

void StatusMonitor::DownloadFile(const QUrl& url, const QString& file, DownloadKind kind) {
    if (offline_ && offline_()) {
        ShowStatusMessage(MsgNoConnection);
        return;
    }
    std::unique_ptr<Transfer>& slot = kind == DownloadStatus ? statusTransfer_ : versionTransfer_;
    // A second download of the same kind would write the same file: the running one goes on.
    if (url.isEmpty() || file.isEmpty() || slot)
        return;
    DownloadLimits limits;
    limits.maxBytes = kind == DownloadStatus ? DownloadLimits::statusCap : DownloadLimits::versionCap;
    slot = std::make_unique<Transfer>(url, file, limits);
    connect(slot.get(), &Transfer::finished, this,
            [this, kind](const TransferResult& result) { transferEnded(kind, result); });
    if (kind == DownloadStatus)
        cycle_ = Cycle::Downloading;
    slot->start();
}

void StatusMonitor::transferEnded(DownloadKind kind, const TransferResult& result) {
    // The transfer is emitting: it goes once it has returned.
    std::unique_ptr<Transfer>& slot = kind == DownloadStatus ? statusTransfer_ : versionTransfer_;
    slot.release()->deleteLater();
    if (result.outcome == TransferResult::Cancelled) {
        if (kind == DownloadStatus)
            cycle_ = Cycle::Idle;
        return;
    }
    if (kind == DownloadVersion) {
        try {
            ProcessVersionFile();
        } catch (...) {
            // No offer this time; the program goes on.
        }
        return;
    }
    // Until the processing ends a new poll waits: it would delete the response being read.
    cycle_ = Cycle::Processing;
    // A failed download still runs the processing, which finds no file, before the message.
    bool failed = result.outcome != TransferResult::Done;
    try {
        ProcessStatusFile();
    } catch (...) {
        failed = true;
    }
    if (failed) {
        ClearTree();
        ShowStatusMessage(MsgNoConnection);
    }
    finishPoll();
}

void StatusMonitor::cancelTransfers() {
    pending_ = Pending::None;
    if (cycle_ == Cycle::Downloading)
        cycle_ = Cycle::Idle;
    // Their destructors cancel without a signal and remove what they had written.
    statusTransfer_.reset();
    versionTransfer_.reset();
}

void StatusMonitor::ProcessStatusFile() {
    const QString path = statusFilePath();
    if (!fileExists(path))
        return;
    // Read or not, the answer goes: one that failed to read is of no use to the next poll.
    const struct Remove {
        const QString& path;
        ~Remove() { QFile::remove(path); }
    } remove{path};
    emit loadingChanged(false);
    SetTrayState(TrayOK, QString());
    const std::size_t before = targets_.memoryBytes();
    if (ReadTargets()) {
        HideStatusMessage();
        SummarizeStatus();
        FilterTargets();
        SortTargets();
        FillTree();
    }
    // A much smaller answer than the last: what the large one took goes back to the system.
    // From the event loop, once everything this cycle freed has been freed.
    if (before > targets_.memoryBytes() + (std::size_t(8) << 20))
        QTimer::singleShot(0, this, [] { platform::releaseFreeMemory(); });
}

bool StatusMonitor::CheckResponseLine(std::string_view line) {
    const std::optional<int> code = quenwick::CheckResponseLine(line);
    if (!code)
        return false;
    ShowStatusMessage(MessageCode(*code));
    return true;
}

void StatusMonitor::ApplySettings(bool StartPolling) {
    const ApplyDecision d = DecideApplySettings(settings_.values(), StartPolling);
    switch (d.timer) {
    case ApplyDecision::Stop:
        MainTimer->stop();
        break;
    case ApplyDecision::StartAndPollNow:
        HideStatusMessage();
        MainTimer->start();
        RefreshStatus();
        break;
    case ApplyDecision::StartIfStopped:
        if (!MainTimer->isActive())
            MainTimer->start();
        break;
    }
    if (d.message >= 0)
        ShowStatusMessage(MessageCode(d.message));
}

// ---- version check --------------------------------------------------------------------------

void StatusMonitor::RequestVersion() {
    if (versionCheckRunning())
        return;
    const QString file = versionFilePath();
    QFile::remove(file);
    DownloadFile(QUrl(serviceAddresses().siteBase + QString::fromUtf8(texts::versionPath) +
                      QString::fromLatin1(version::text)),
                 file, DownloadVersion);
}

void StatusMonitor::ProcessVersionFile() {
    const QString path = versionFilePath();
    QByteArray text;
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return; // nothing was downloaded
        text = f.read(DownloadLimits::versionCap);
    }
    // Whatever it held, the file has served: a failed reading leaves nothing behind either.
    QFile::remove(path);
    if (text.isEmpty())
        return;
    newVersion_ = firstLine(QString::fromUtf8(text)).toString();
    if (isNewerVersion(newVersion_, {version::major, version::minor}))
        emit versionOffered(newVersion_);
}

// ---- target list ----------------------------------------------------------------------------

bool StatusMonitor::ReadTargets() {
    ClearTree();
    return quenwick::ReadTargets(
        statusFilePath(), targets_,
        ResponseLineCheck([this](std::string_view line) { return CheckResponseLine(line); },
                          NextAnswerWordPlace));
}

void StatusMonitor::SummarizeStatus() {
    if (targets_.empty())
        return;
    WriteTargetStatuses(targets_);
    loadMuted();
    history_.update(targets_, Clock::instance().currentDateTime());
    if (history_.mutesDropped())
        saveMuted();
    const SummaryResult r = SummarizeWritten(targets_, counts_, settings_.alertSettings(),
                                             [this](qint32 id) { return history_.isMuted(id); });
    SetTrayState(r.trayState, r.hint);
    if (r.showBalloon)
        emit balloonRequested(r.trayState, r.hint);
    // The desktop's quiet mode holds sounds and speech back as the program's own window does
    // sounds: the counts are forgotten, so the alert comes once the quiet has ended.
    const bool desktopQuiet = (r.sound || !r.speechText.isEmpty()) && desktopQuiet_ &&
                              settings::followsDesktopQuiet(settings_.values()) && desktopQuiet_();
    if (r.sound) {
        emit alertRequested(*r.sound);
        if (desktopQuiet || (alerts_ && alerts_->PlayAlertSound(*r.sound, soundFilesOf(settings_.values()),
                                                                settings_.doNotDisturb())))
            ForgetLastCounts(counts_);
    }
    if (!r.speechText.isEmpty() && desktopQuiet) {
        ForgetLastCounts(counts_);
    } else if (!r.speechText.isEmpty()) {
        speechText_ = r.speechText;
        SpeakTimer->start();
        emit speechRequested(r.speechText);
    }
}

void StatusMonitor::loadMuted() {
    if (std::exchange(mutedLoaded_, true))
        return;
    history_.restoreMuted(settings::readMuted(IniFile(LiveSettings::filePath())));
}

void StatusMonitor::saveMuted() {
    const QString path = LiveSettings::filePath();
    // A missing file is not made for this alone: it would stand for the default file at the next
    // start. A read-only one is the user's choice; the mutes then last as long as the run.
    if (settings::isReadOnlyOrMissing(path))
        return;
    try {
        IniFile ini(path);
        settings::writeMuted(ini, history_.mutedIds());
    } catch (const Error& e) {
        qWarning("%s", qUtf8Printable(e.message()));
    }
}

bool StatusMonitor::setMuted(qint32 id, bool muted) {
    if (!history_.setMuted(id, muted))
        return false;
    saveMuted();
    qint32 down = 0;
    qint32 warning = 0;
    qint32 mutedCount = 0;
    qint32 ownDown = 0;
    qint32 ownWarning = 0;
    for (const auto& [target, status] : history_.lastAnswer()) {
        if (target == id) {
            ownDown += status == StatusDown;
            ownWarning += status == StatusWarning;
        }
        if (history_.isMuted(target)) {
            ++mutedCount;
            continue;
        }
        down += status == StatusDown;
        warning += status == StatusWarning;
    }
    // The kept counts move by what the target adds or takes away rather than being set: counts
    // that a held-back sound cleared stay cleared, so the next problem is still heard.
    const qint32 sign = muted ? -1 : 1;
    counts_.LastDownCount = std::max(0, counts_.LastDownCount + sign * ownDown);
    counts_.LastWarningCount = std::max(0, counts_.LastWarningCount + sign * ownWarning);
    // Only a tray that shows a summary follows; a message or a poll on its way keeps its state.
    const bool summaryShown = !shownMessage_ && trayState_ &&
                              (*trayState_ == TrayOK || *trayState_ == TrayDown ||
                               *trayState_ == TrayWarning || *trayState_ == TrayDownWarning);
    if (summaryShown)
        SetTrayState(TrayStateFor(down, warning), SummaryText(down, warning, mutedCount));
    return true;
}

void StatusMonitor::FilterTargets() {
    ClearTree();
    quenwick::FilterTargets(targets_, settings_.values().show);
}

void StatusMonitor::SortTargets() {
    ClearTree();
    quenwick::SortTargets(targets_, settings_.values().sort);
}

void StatusMonitor::FillTree() {
    ClearTree();
    if (targets_.empty()) {
        ShowStatusMessage(MsgNoMatch);
        return;
    }
    treeFilled_ = true;
    emit targetsReady();
}

void StatusMonitor::ClearTree() {
    // The tree is empty already unless the last word to it was targetsReady.
    if (!std::exchange(treeFilled_, false))
        return;
    emit targetsCleared();
}

// ---- notices -------------------------------------------------------------------------------

NoticeChanges StatusMonitor::noticeChanges() const {
    NoticeChanges c;
    for (const StatusChange& change : lastChanges()) {
        const NoticeTarget named{change.id, change.label};
        if (change.to == StatusDown)
            c.down << named;
        else if (change.to == StatusWarning)
            c.warnings << named;
        else if (change.to == StatusOk)
            c.recovered << named;
        // A target that became suspended is not news to announce.
    }
    return c;
}

} // namespace quenwick
