#pragma once

#include "client/core/AlertPolicy.h"
#include "client/core/DesktopNotice.h"
#include "client/core/MonitorHealth.h"
#include "client/core/StatusMessages.h"
#include "client/core/StatusSummary.h"
#include "client/core/Target.h"
#include "client/core/TargetHistory.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

class QTimer;

namespace quenwick {

class AlertPlayer;
class LiveSettings;
class SpeechQueue;
class Transfer;
struct TransferResult;

// The poll and what it decides, without widgets: the poll timer, at most one waiting poll, the
// status and version downloads, the target list and the summary. Windows follow its signals.
//
// A cycle is a small state machine on the event loop: idle -> requesting (feedback, the checks,
// the request) -> downloading (a Transfer runs) -> processing (read, summary, filter, order, tree)
// -> idle, with pollFinished at its end. Nothing runs nested inside a download; a poll asked for
// in any state but idle waits, at most one, the latest winning.
class StatusMonitor : public QObject {
    Q_OBJECT
public:
    explicit StatusMonitor(LiveSettings& settings, QObject* parent = nullptr);
    ~StatusMonitor() override;

    // The offline test; by default the platform's network information.
    void setOfflineTest(std::function<bool()> test);
    // Whether the desktop is in its own Do Not Disturb, asked only when a sound or speech is due
    // and the user follows it; none: never.
    void setDesktopQuietTest(std::function<bool()> test);
    // Where an announcement can go: whether a balloon can be placed and whether a notification
    // service can be reached; none: yes.
    void setAnnouncementPlaces(std::function<bool()> balloonPlaceable, std::function<bool()> noticeService);
    // Where the summary's sounds and spoken texts go; none until set.
    void setAlertOutputs(AlertPlayer* alerts, SpeechQueue* speech);

    // The requests: a poll with its feedback (Refresh, the timer, a showing of the window), a poll
    // without it (a Display or Order-by choice), the version check.
    void RefreshStatus();
    void RequestStatus();
    void RequestVersion();
    void ApplySettings(bool StartPolling);
    // Closing: running downloads end at once and leave nothing; no processing and no waiting
    // poll follow.
    void cancelTransfers();
    // Mutes a target of the latest answer until it recovers, or unmutes it: kept in settings.ini
    // at once, and the tray, the kept counts and the notice on screen follow without an alert.
    // False when nothing changed.
    bool setMuted(qint32 id, bool muted);
    // The mute action of a notice: its targets muted, and the notice follows or, with nothing
    // left to alert about, goes.
    void muteFromNotice(const QList<qint32>& ids);

    // From the request until the processing has ended.
    bool pollRunning() const { return cycle_ != Cycle::Idle; }
    bool pollTimerActive() const;
    int pollIntervalMs() const;
    bool versionCheckRunning() const { return versionTransfer_ != nullptr; }
    const QString& NewVersion() const { return newVersion_; }
    std::optional<MessageCode> shownMessage() const { return shownMessage_; }
    // Why the shown message is shown, where a failure put it there: the transfer's own words with
    // the address (never its query), or what the service's answer meant; empty otherwise.
    const QString& messageDetail() const { return messageDetail_; }
    std::optional<TrayState> trayState() const { return trayState_; }
    const QString& trayHint() const { return trayHint_; }
    const Targets& targets() const { return targets_; }
    const SummaryCounts& counts() const { return memory_.counts; }
    // Whether polls are failing, and the failure's announced text once it has been told.
    const MonitorHealth& health() const { return health_; }
    // What the summaries remember of each target: since when it has its status, the changes of
    // the latest summary (muted targets left out), the mutes.
    const TargetHistory& history() const { return history_; }
    const QList<StatusChange>& lastChanges() const { return history_.changes(); }
    std::optional<QDateTime> statusSince(qint32 id) const { return history_.since(id); }
    bool isMuted(qint32 id) const { return history_.isMuted(id); }

signals:
    void trayStateChanged(quenwick::TrayState code, const QString& hint);
    void messageShown(quenwick::MessageCode code);
    void messageHidden();
    void loadingChanged(bool loading);
    // The tree must let go of the targets: the list is about to change. Once per cycle at most,
    // and only while the tree holds them.
    void targetsCleared();
    // The list is filtered and ordered: the tree shows targets().
    void targetsReady();
    // The summary's announcement, where and what, as the alert policy decided it.
    void announcementRequested(quenwick::Announcement where, const quenwick::DesktopNotice& notice);
    // Announced before the alert player is asked, also when the sound is held back.
    void alertRequested(quenwick::AlertKind kind);
    // Announced when the text is left for the speech timer.
    void speechRequested(const QString& text);
    // A mute began or ended: marks and counts shown anywhere follow.
    void mutesChanged();
    // A newer version than the running one exists.
    void versionOffered(const QString& version);
    // A poll cycle has ended, whatever its outcome.
    void pollFinished();

private:
    friend class StatusMonitorProbe; // tests and benchmarks reach single steps through it

    enum DownloadKind { DownloadStatus = 0, DownloadVersion = 1 };
    enum class Cycle { Idle, Requesting, Downloading, Processing };
    enum class Pending { None, Refresh, Request };

    // The steps of a cycle, each run by the one before.
    void ShowStatusMessage(MessageCode code, const QString& detail = {});
    void HideStatusMessage();
    void SetTrayState(TrayState code, const QString& hint);
    void request();
    // Starts the download and returns; the processing of `kind` follows when it has ended. False
    // when nothing was started.
    bool DownloadFile(const QUrl& url, const QString& file, DownloadKind kind);
    void transferEnded(DownloadKind kind, const TransferResult& result);
    // Reads the downloaded answer: false when it could not be read.
    bool ProcessStatusFile();
    void ProcessVersionFile();
    // The answer's message code when the service answered with one; none for rows.
    std::optional<MessageCode> ReadTargets();
    void SummarizeStatus();
    void FilterTargets();
    void SortTargets();
    void FillTree();
    void ClearTree();
    // The one place the cycle's state changes.
    void enter(Cycle next);
    void finishPoll();
    void runPending();
    void followSettings();
    void SpeakTimerTimer();
    // What an earlier run kept (the mutes, the since-times), read once, at the first summary.
    void loadKept();
    void saveMuted();
    AlertSurroundings announcementSurroundings() const;
    std::optional<MuteDecision> mute(qint32 id, bool muted, MuteOrigin origin);
    // A poll ended without the targets, or with them: the program's own health follows.
    void pollFailed(const QString& reason);
    void pollSucceeded();
    QString messageHint(MessageCode code) const;
    void announceHealth(const QString& text, NoticeUrgency urgency);

    LiveSettings& settings_;
    std::function<bool()> offline_;
    std::function<bool()> desktopQuiet_;
    std::function<bool()> balloonPlaceable_;
    std::function<bool()> noticeService_;
    Targets targets_;
    AlertMemory memory_;
    MonitorHealth health_;
    TargetHistory history_;
    bool keptLoaded_ = false; // what an earlier run kept, read at the first summary
    QString newVersion_;
    QString speechText_;
    QPointer<AlertPlayer> alerts_;
    QPointer<SpeechQueue> speech_;
    Cycle cycle_ = Cycle::Idle;
    // Each present exactly while its download runs.
    std::unique_ptr<Transfer> statusTransfer_;
    std::unique_ptr<Transfer> versionTransfer_;
    bool treeFilled_ = false; // targetsReady was the last word to the tree
    Pending pending_ = Pending::None;
    std::optional<MessageCode> shownMessage_;
    QString messageDetail_;
    std::optional<TrayState> trayState_;
    QString trayHint_;
    QTimer* MainTimer = nullptr;
    // Speech starts once the cycle has filled the tree: a spoken text waits here for its tick.
    QTimer* SpeakTimer = nullptr;
};

} // namespace quenwick
