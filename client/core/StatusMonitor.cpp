#include "StatusMonitor.h"

#include "Downloader.h"
#include "FreeMemory.h"
#include "LiveSettings.h"
#include "Paths.h"
#include "ProgramFolder.h"
#include "ServiceAddresses.h"
#include "StatusMessages.h"
#include "StatusRequest.h"
#include "TargetList.h"
#include "Texts.h"
#include "Version.h"
#include "VersionCompare.h"

#include <QFile>
#include <QTimer>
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
    connect(&settings_, &LiveSettings::changed, this, &StatusMonitor::followSettings);
}

StatusMonitor::~StatusMonitor() {
    // Whoever shows the targets lets go of them before the list goes.
    emit targetsCleared();
}

void StatusMonitor::setOfflineTest(std::function<bool()> test) {
    offline_ = std::move(test);
}

void StatusMonitor::followSettings() {
    // Setting an interval restarts a running timer: only a changed one may.
    const int interval = settings::pollIntervalMs(settings_.values().updInt);
    if (MainTimer->interval() != interval)
        MainTimer->setInterval(interval);
}

// ---- messages and tray ----------------------------------------------------------------------

void StatusMonitor::ShowStatusMessage(unsigned code) {
    // An unknown code shows the panel with the text it had, as the window's own routine would.
    if (code < statusMessages.size()) {
        const StatusMessage& m = statusMessages[code];
        if (m.trayState >= 0)
            SetTrayState(m.trayState, QString());
        shownMessage_ = int(code);
    }
    ClearTree();
    emit messageShown(code);
}

void StatusMonitor::HideStatusMessage() {
    shownMessage_ = -1;
    emit messageHidden();
}

void StatusMonitor::SetTrayState(int code, const QString& hint) {
    trayState_ = code;
    trayHint_ = hint;
    emit trayStateChanged(code, hint);
}

// ---- poll cycle -----------------------------------------------------------------------------

void StatusMonitor::RefreshStatus() {
    if (downloading_) {
        // One poll at a time: a second one would rewrite the response under the running download.
        pending_ = Pending::Refresh;
        return;
    }
    ClearTree();
    emit loadingChanged(true);
    SetTrayState(TrayLoading, QString());
    RequestStatus();
}

void StatusMonitor::RequestStatus() {
    if (downloading_) {
        pending_ = Pending::Request;
        return;
    }
    const Settings& s = settings_.values();
    if (const int message = DecideRequestMessage(s); message >= 0) {
        ShowStatusMessage(unsigned(message));
        emit pollFinished();
        return;
    }
    const QUrl url = StatusRequestUrl(serviceAddresses().statusBase, s.username, s.apiKey, DrawRequestRand());
    QFile::remove(statusFilePath());
    try {
        DownloadFile(url, statusFilePath(), DownloadStatus);
    } catch (...) {
        ClearTree();
        ShowStatusMessage(MsgNoConnection);
    }
    emit pollFinished();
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
    if (url.isEmpty() || file.isEmpty())
        return;
    const auto process = [this, kind] {
        if (kind == DownloadStatus)
            ProcessStatusFile();
        else
            ProcessVersionFile();
    };
    downloading_ = true;
    // Whatever way this ends, a poll asked for meanwhile runs next.
    struct Finish {
        StatusMonitor* monitor;
        ~Finish() { monitor->runPending(); }
    } finish{this};
    DownloadLimits limits;
    limits.maxBytes = kind == DownloadStatus ? DownloadLimits::statusCap : DownloadLimits::versionCap;
    try {
        downloadToFile(url, file, {}, limits);
    } catch (...) {
        downloading_ = false;
        process();
        throw;
    }
    downloading_ = false;
    process();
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
    ShowStatusMessage(unsigned(*code));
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
        ShowStatusMessage(unsigned(d.message));
}

// ---- version check --------------------------------------------------------------------------

void StatusMonitor::RequestVersion() {
    const QString file = versionFilePath();
    QFile::remove(file);
    try {
        DownloadFile(QUrl(serviceAddresses().siteBase + QString::fromUtf8(texts::versionPath) +
                          QString::fromLatin1(version::text)),
                     file, DownloadVersion);
    } catch (...) {
        // No offer this time; the program goes on.
    }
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
    return quenwick::ReadTargets(statusFilePath(), targets_,
                                 [this](std::string_view line) { return CheckResponseLine(line); });
}

void StatusMonitor::SummarizeStatus() {
    const SummaryResult r = SummarizeTargets(targets_, counts_, settings_.alertSettings());
    if (!r.summarized)
        return;
    SetTrayState(r.trayState, r.hint);
    if (r.showBalloon)
        emit balloonRequested(r.trayState, r.hint);
    if (r.sound)
        emit alertRequested(*r.sound);
    if (!r.speechText.isEmpty())
        emit speechRequested(r.speechText);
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
    emit targetsReady();
}

void StatusMonitor::ClearTree() {
    emit targetsCleared();
}

} // namespace quenwick
