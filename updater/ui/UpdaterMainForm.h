#pragma once

#include "common/UpdateJournal.h"
#include "updater/ui/Host.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace quenwick {
class Transfer;
struct TransferResult;
} // namespace quenwick

namespace quenwick::update {

class Gauge;

// The updater's only window: a download page and a status page. The update runs as a chain of
// steps, each started by the end of the one before (the show timer, a download, a pause), so the
// window paints and takes a close at any time; only the installation itself runs in one go.
class TMainForm : public QWidget {
    Q_OBJECT
public:
    // firstArgument: the version to install, empty when there is none. host: not owned.
    // The window takes the program folder's update lock for its lifetime and, holding it, rolls
    // back an interrupted commit and removes what a killed run left; without the lock it only
    // says that another update is running.
    TMainForm(QString firstArgument, Host& host, QWidget* parent = nullptr);
    ~TMainForm() override;

    // A screen reader reads the window as a dialog with its caption, not as a nameless part. Once,
    // before the window is made.
    static void installAccessibility();

    static constexpr int showDelayMs = 1000;
    static constexpr int foundPauseMs = 1000;
    static constexpr int shortPauseMs = 500;

    QStackedWidget* MPC;
    QWidget* p1;
    QWidget* p2;
    QLabel* DownloadingLabel;
    Gauge* DownProgress;
    QLabel* DownNum;
    QLabel* StatusLabel;
    QLabel* status;
    QPushButton* OKBtn;
    QTimer* ShowTimer;

    // The key built into the program, handed over by main() (empty in builds without one); it wins
    // over UpdateKey=.
    QString builtInKey;

    void FormShow();
    void ShowTimerTimer();
    void OKBtnClick();

    void StartUpdate(const QString& version);
    void DownloadArchive(const QUrl& url, const QString& file);
    // The download's progress; true asks to cancel it.
    bool DownloadProgress(qint64 progress, qint64 total);
    void FinishDownload();
    void CheckArchive();
    void ExtractArchive();
    // deleted: the files the delete list removed, nullopt when the archive brought no list.
    void FinishExtraction(const std::optional<QStringList>& deleted);
    void ApplyDeleteList(const QStringList& deleted);

signals:
    // Each status text as it is shown.
    void statusShown(const QString& text);
    // The window has closed and no step of the update is running any more: the program may end.
    void finished();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void showStatus(const char* text);
    // The next step after host_'s length of a pause of ms; the window stays live meanwhile.
    void pauseThen(int ms, std::function<void()> next);
    void endWith(const char* text);
    // No step runs any more; a closed window lets the program end now.
    void endRun();
    void archiveTransferred(const TransferResult& result);
    void fetchSignature();
    void signatureTransferred(const TransferResult& result);

    void refuseBeforeDownload(const char* text);
    // Logs why a step failed; the first reason is kept for the status shown after it.
    void failed(const QString& reason);

    QString firstArgument_;
    Host& host_;
    UpdateLock lock_;
    const char* startRefusal_ = nullptr; // set when the run may not touch the folder
    QString failure_;
    QString version_;
    QString expectedFileName_;
    QUrl signatureUrl_;
    QByteArray signature_;
    std::unique_ptr<Transfer> transfer_;
    // The signature is kept out of the program folder: nothing of the update may stay there.
    bool downloaded_ = false;
    bool busy_ = false;
    bool started_ = false;
};

} // namespace quenwick::update
