#include "client/core/StatusMonitor.h"

#include "client/core/AlertPlayer.h"
#include "client/core/Clock.h"
#include "client/core/FreeMemory.h"
#include "client/core/LiveSettings.h"
#include "client/core/SettingsFile.h"
#include "client/core/SettingsStore.h"
#include "client/core/SinceStore.h"
#include "client/core/SpeechQueue.h"
#include "client/core/StatusRequest.h"
#include "client/core/TargetList.h"
#include "client/core/Texts.h"
#include "common/Error.h"
#include "common/LogCategories.h"
#include "common/Paths.h"
#include "common/ProgramFolder.h"
#include "common/ServiceAddresses.h"
#include "common/Transfer.h"
#include "common/Version.h"
#include "common/VersionCompare.h"

#include <QFile>
#include <QLoggingCategory>
#include <QTimer>
#include <algorithm>
#include <utility>

namespace quenwick {

namespace {

QString statusFilePath() {
    return downloadFile(QString::fromUtf8(texts::statusFile));
}

QString versionFilePath() {
    return downloadFile(QString::fromUtf8(texts::versionFile));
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

void StatusMonitor::setAnnouncementPlaces(std::function<bool()> balloonPlaceable,
                                          std::function<bool()> noticeService) {
    balloonPlaceable_ = std::move(balloonPlaceable);
    noticeService_ = std::move(noticeService);
}

bool StatusMonitor::pollTimerActive() const {
    return MainTimer->isActive();
}

int StatusMonitor::pollIntervalMs() const {
    return MainTimer->interval();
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

void StatusMonitor::ShowStatusMessage(MessageCode code, const QString& detail) {
    messageDetail_ = detail;
    // An unknown code shows the panel with the text it had, as the window's own routine would.
    if (code < statusMessages.size()) {
        const StatusMessage& m = statusMessages[code];
        if (m.trayState >= 0)
            SetTrayState(TrayState(m.trayState), messageHint(code));
        shownMessage_ = code;
    }
    ClearTree();
    emit messageShown(code);
}

QString StatusMonitor::messageHint(MessageCode code) const {
    // The Part's empty hint unless the user wants to be told why nothing is watched.
    if (!settings::alertsOnMonitorFailure(settings_.values()))
        return {};
    const bool failure = code == MsgNoConnection || failureOfAnswer(code);
    if (failure && !health_.toldText().isEmpty())
        return health_.toldText();
    return QString::fromUtf8(statusMessages[code].text);
}

void StatusMonitor::pollFailed(const QString& reason) {
    qCWarning(pollLog).noquote() << "The poll failed:"
                                 << (messageDetail_.isEmpty() ? reason : messageDetail_);
    const std::optional<QString> told = health_.failed(reason, Clock::instance().currentDateTime());
    if (!told || !settings::alertsOnMonitorFailure(settings_.values()))
        return;
    if (trayState_)
        SetTrayState(*trayState_, *told);
    announceHealth(*told, NoticeUrgency::Normal);
}

void StatusMonitor::pollSucceeded() {
    if (const std::optional<QString> back = health_.succeeded()) {
        qCInfo(pollLog).noquote() << *back;
        if (settings::alertsOnMonitorFailure(settings_.values()))
            announceHealth(*back, NoticeUrgency::Low);
    }
}

AlertSurroundings StatusMonitor::announcementSurroundings() const {
    AlertSurroundings surroundings;
    surroundings.now = Clock::instance().currentTime();
    surroundings.desktopQuiet = desktopQuiet_;
    surroundings.balloonPlaceable = !balloonPlaceable_ || balloonPlaceable_();
    surroundings.noticeService = !noticeService_ || noticeService_();
    return surroundings;
}

void StatusMonitor::announceHealth(const QString& text, NoticeUrgency urgency) {
    DesktopNotice notice;
    notice.title = text;
    notice.urgency = urgency;
    notice.picture = trayState_.value_or(TrayDisabled);
    notice.expires = urgency == NoticeUrgency::Low;
    emit announcementRequested(announcementPlace(settings_.alertPreferences(), announcementSurroundings()),
                               notice);
}

void StatusMonitor::HideStatusMessage() {
    shownMessage_.reset();
    messageDetail_.clear();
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
    enter(Cycle::Requesting);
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
    enter(Cycle::Requesting);
    request();
}

void StatusMonitor::request() {
    const Settings& s = settings_.values();
    if (const int message = decideRequestMessage(s); message >= 0) {
        ShowStatusMessage(MessageCode(message));
        finishPoll();
        return;
    }
    const QUrl url =
        statusRequestUrl(settings_.serviceAddresses().statusBase, s.username, s.apiKey, drawRequestRand());
    QFile::remove(statusFilePath());
    // Offline, or nothing to fetch: the cycle ends without a download.
    if (!DownloadFile(url, statusFilePath(), DownloadStatus))
        finishPoll();
}

void StatusMonitor::enter(Cycle next) {
    // The only ways through a cycle: requesting, then downloading (or an end without a download),
    // processing, idle; a cancelled download ends it at once.
    Q_ASSERT((cycle_ == Cycle::Idle && next == Cycle::Requesting) ||
             (cycle_ == Cycle::Requesting && (next == Cycle::Downloading || next == Cycle::Idle)) ||
             (cycle_ == Cycle::Downloading && (next == Cycle::Processing || next == Cycle::Idle)) ||
             (cycle_ == Cycle::Processing && next == Cycle::Idle));
    cycle_ = next;
}

void StatusMonitor::finishPoll() {
    enter(Cycle::Idle);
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

bool StatusMonitor::DownloadFile(const QUrl& url, const QString& file, DownloadKind kind) {
    if (offline_ && offline_()) {
        ShowStatusMessage(MsgNoConnection, QString::fromUtf8(texts::failureOffline));
        if (kind == DownloadStatus)
            pollFailed(QString::fromUtf8(texts::failureOffline));
        return false;
    }
    std::unique_ptr<Transfer>& slot = kind == DownloadStatus ? statusTransfer_ : versionTransfer_;
    // A second download of the same kind would write the same file: the running one goes on.
    if (url.isEmpty() || file.isEmpty() || slot)
        return false;
    DownloadLimits limits;
    limits.maxBytes = kind == DownloadStatus ? DownloadLimits::statusCap : DownloadLimits::versionCap;
    slot = std::make_unique<Transfer>(url, file, limits);
    connect(slot.get(), &Transfer::finished, this,
            [this, kind](const TransferResult& result) { transferEnded(kind, result); });
    // Before the start: a transfer that fails at once ends the cycle from here.
    if (kind == DownloadStatus)
        enter(Cycle::Downloading);
    slot->start();
    return true;
}

void StatusMonitor::transferEnded(DownloadKind kind, const TransferResult& result) {
    // The transfer is emitting: it goes once it has returned.
    std::unique_ptr<Transfer>& slot = kind == DownloadStatus ? statusTransfer_ : versionTransfer_;
    slot.release()->deleteLater();
    if (result.outcome == TransferResult::Cancelled) {
        if (kind == DownloadStatus)
            enter(Cycle::Idle);
        return;
    }
    if (kind == DownloadVersion) {
        // A failed check leaves no file and makes no offer; the program goes on.
        if (result.outcome != TransferResult::Done)
            qCWarning(pollLog).noquote() << "The version check failed:" << result.error;
        if (result.outcome == TransferResult::Done) {
            try {
                ProcessVersionFile();
            } catch (const std::exception& e) {
                qCWarning(pollLog) << "The version answer could not be read:" << e.what();
            } catch (...) {
                qCWarning(pollLog) << "The version answer could not be read";
            }
        }
        return;
    }
    // Until the processing ends a new poll waits: it would delete the response being read.
    enter(Cycle::Processing);
    std::optional<QString> failure;
    QString detail;
    if (result.outcome != TransferResult::Done) {
        failure = failureInWords(result.reason);
        detail = result.error;
    } else {
        try {
            if (!ProcessStatusFile())
                failure = QString::fromUtf8(texts::failureUnreadable);
        } catch (const std::exception& e) {
            qCWarning(pollLog) << "The answer could not be read:" << e.what();
            failure = QString::fromUtf8(texts::failureUnreadable);
        } catch (...) {
            failure = QString::fromUtf8(texts::failureUnreadable);
        }
    }
    if (failure) {
        ClearTree();
        ShowStatusMessage(MsgNoConnection, detail.isEmpty() ? *failure : detail);
        pollFailed(*failure);
    }
    finishPoll();
}

void StatusMonitor::cancelTransfers() {
    pending_ = Pending::None;
    if (cycle_ == Cycle::Downloading)
        enter(Cycle::Idle);
    // Their destructors cancel without a signal and remove what they had written.
    statusTransfer_.reset();
    versionTransfer_.reset();
}

bool StatusMonitor::ProcessStatusFile() {
    const QString path = statusFilePath();
    // Read or not, the answer goes: one that failed to read is of no use to the next poll.
    const struct Remove {
        const QString& path;
        ~Remove() { QFile::remove(path); }
    } remove{path};
    emit loadingChanged(false);
    SetTrayState(TrayOK, QString());
    const std::size_t before = targets_.memoryBytes();
    if (const std::optional<MessageCode> answer = ReadTargets()) {
        const std::optional<QString> failure = failureOfAnswer(*answer);
        ShowStatusMessage(*answer, failure.value_or(QString()));
        if (failure)
            pollFailed(*failure);
        else
            pollSucceeded();
    } else {
        pollSucceeded();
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
    return true;
}

void StatusMonitor::ApplySettings(bool StartPolling) {
    const ApplyDecision d = decideApplySettings(settings_.values(), StartPolling);
    switch (d.timer) {
    case ApplyDecision::Stop:
        MainTimer->stop();
        health_.reset();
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
    DownloadFile(QUrl(settings_.serviceAddresses().siteBase + QString::fromUtf8(texts::versionPath) +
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

std::optional<MessageCode> StatusMonitor::ReadTargets() {
    ClearTree();
    std::optional<int> answer;
    quenwick::ReadTargets(statusFilePath(), targets_,
                          ResponseLineCheck(
                              [&answer](std::string_view line) {
                                  answer = CheckResponseLine(line);
                                  return answer.has_value();
                              },
                              nextAnswerWordPlace));
    if (answer)
        return MessageCode(*answer);
    return std::nullopt;
}

void StatusMonitor::SummarizeStatus() {
    if (targets_.empty())
        return;
    writeTargetStatuses(targets_);
    loadKept();
    history_.update(targets_, Clock::instance().currentDateTime());
    if (history_.sinceChanged())
        SinceStore().save(history_); // a failure is logged and leaves the earlier file as it was
    if (history_.mutesDropped()) {
        saveMuted();
        emit mutesChanged();
    }
    const AlertDecision d = decideAlerts(
        targets_, history_.changes(), [this](qint32 id) { return history_.isMuted(id); }, memory_,
        settings_.alertPreferences(), announcementSurroundings());
    memory_ = d.memory;
    SetTrayState(d.trayState, d.hint);
    if (d.announcement != Announcement::None)
        emit announcementRequested(d.announcement, d.notice);
    if (d.sound) {
        emit alertRequested(*d.sound);
        if (d.playSound && alerts_)
            alerts_->PlayAlertSound(*d.sound, soundFilesOf(settings_.values()));
    }
    if (!d.speechText.isEmpty()) {
        speechText_ = d.speechText;
        SpeakTimer->start();
        emit speechRequested(d.speechText);
    }
}

void StatusMonitor::loadKept() {
    if (std::exchange(keptLoaded_, true))
        return;
    history_.restoreMuted(SettingsStore::readMuted(LiveSettings::filePath()));
    history_.restoreSince(SinceStore().load());
}

void StatusMonitor::saveMuted() {
    // Not written to a read-only or missing file: the mutes then last as long as the run.
    try {
        SettingsStore::writeMuted(LiveSettings::filePath(), history_.mutedIds());
    } catch (const Error& e) {
        qCWarning(pollLog).noquote() << e.message();
    }
}

bool StatusMonitor::setMuted(qint32 id, bool muted) {
    const std::optional<MuteDecision> d = mute(id, muted, MuteOrigin::Elsewhere);
    if (!d)
        return false;
    emit announcementRequested(d->announcement, d->notice);
    return true;
}

void StatusMonitor::muteFromNotice(const QList<qint32>& ids) {
    // The notice follows once, when the state after every mute is known.
    std::optional<MuteDecision> last;
    for (const qint32 id : ids) {
        if (std::optional<MuteDecision> d = mute(id, true, MuteOrigin::Notice))
            last = std::move(d);
    }
    if (last)
        emit announcementRequested(last->announcement, last->notice);
}

std::optional<MuteDecision> StatusMonitor::mute(qint32 id, bool muted, MuteOrigin origin) {
    if (!history_.setMuted(id, muted))
        return std::nullopt;
    saveMuted();
    MuteDecision d = decideAfterMute(
        history_.lastAnswer(), [this](qint32 target) { return history_.isMuted(target); }, id, muted, memory_,
        origin);
    memory_ = d.memory;
    // Only a tray that shows a summary follows; a message or a poll on its way keeps its state.
    if (!shownMessage_ && trayShowsSummary(trayState_))
        SetTrayState(d.trayState, d.hint);
    emit mutesChanged();
    return d;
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

} // namespace quenwick
