#pragma once

#include "StatusSummary.h"
#include "Target.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <string_view>

class QTimer;

namespace quenwick {

class LiveSettings;

// The poll and what it decides, without widgets: the poll timer, at most one waiting poll, the
// status and version downloads, the target list and the summary. Windows follow its signals.
class StatusMonitor : public QObject {
    Q_OBJECT
public:
    enum DownloadKind { DownloadStatus = 0, DownloadVersion = 1 };

    explicit StatusMonitor(LiveSettings& settings, QObject* parent = nullptr);
    ~StatusMonitor() override;

    // The offline test; by default the platform's network information.
    void setOfflineTest(std::function<bool()> test);

    // Messages and tray state.
    void ShowStatusMessage(unsigned code);
    void HideStatusMessage();
    int shownMessage() const { return shownMessage_; }
    void SetTrayState(int code, const QString& hint);
    int trayState() const { return trayState_; }
    const QString& trayHint() const { return trayHint_; }

    // The poll cycle.
    void RefreshStatus();
    void RequestStatus();
    void DownloadFile(const QUrl& url, const QString& file, DownloadKind kind);
    void ProcessStatusFile();
    bool CheckResponseLine(std::string_view line);
    bool pollRunning() const { return downloading_; }
    void ApplySettings(bool StartPolling);

    // The version check.
    void RequestVersion();
    void ProcessVersionFile();
    const QString& NewVersion() const { return newVersion_; }

    // The target list.
    bool ReadTargets();
    void SummarizeStatus();
    void FilterTargets();
    void SortTargets();
    void FillTree();
    void ClearTree();
    const Targets& targets() const { return targets_; }
    SummaryCounts& counts() { return counts_; }

    QTimer* MainTimer = nullptr;

signals:
    void trayStateChanged(int code, const QString& hint);
    void messageShown(unsigned code);
    void messageHidden();
    void loadingChanged(bool loading);
    // The tree must let go of the targets: the list is about to change.
    void targetsCleared();
    // The list is filtered and ordered: the tree shows targets().
    void targetsReady();
    // The summary's decisions.
    void balloonRequested(int trayState, const QString& text);
    void alertRequested(int kind);
    void speechRequested(const QString& text);
    // A newer version than the running one exists.
    void versionOffered(const QString& version);
    // A poll cycle has ended, whatever its outcome.
    void pollFinished();

private:
    enum class Pending { None, Refresh, Request };
    void runPending();
    void followSettings();

    LiveSettings& settings_;
    std::function<bool()> offline_;
    Targets targets_;
    SummaryCounts counts_;
    QString newVersion_;
    bool downloading_ = false;
    Pending pending_ = Pending::None;
    int shownMessage_ = -1;
    int trayState_ = -1;
    QString trayHint_;
};

} // namespace quenwick
