#pragma once

#include "Host.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace quenwick::update {

class Gauge;

// The updater's only window: a download page and a status page. Everything happens inside the
// one timer event that follows the showing; the download pumps window messages, the pauses
// between status texts block.
class TMainForm : public QWidget {
    Q_OBJECT
public:
    // firstArgument: the version to install, empty when there is none. host: not owned.
    TMainForm(QString firstArgument, Host& host, QWidget* parent = nullptr);
    ~TMainForm() override;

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
    void FinishExtraction(const std::optional<QStringList>& deleteList);
    void ApplyDeleteList(const QStringList& lines);

signals:
    // Each status text as it is shown.
    void statusShown(const QString& text);
    // The window has closed and no step of the update is running any more: the program may end.
    void finished();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void showStatus(const char* text);
    void pumpMessages();
    void endWith(const char* text);
    QByteArray fetchSignature(const QUrl& url);

    QString firstArgument_;
    Host& host_;
    QString version_;
    QString expectedFileName_;
    QUrl signatureUrl_;
    QByteArray signature_;
    bool downloaded_ = false;
    bool busy_ = false;
    bool started_ = false;
};

} // namespace quenwick::update
