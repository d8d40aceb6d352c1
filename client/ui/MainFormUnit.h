#pragma once

#include "StatusSummary.h"
#include "Target.h"

#include <QPointer>
#include <QWidget>
#include <string_view>

class QAction;
class QActionGroup;
class QFrame;
class QLabel;
class QMenu;
class QMovie;
class QPushButton;
class QStatusBar;
class QTimer;
class QToolButton;
class QTreeView;

namespace quenwick {

class TargetTreeModel;

// The status window: tool bar, version strip, status tree, message panel, and the poll cycle.
class TMainForm : public QWidget {
    Q_OBJECT
public:
    enum DownloadKind { DownloadStatus = 0, DownloadVersion = 1 };

    TMainForm();
    ~TMainForm() override;

    // Messages.
    void ShowStatusMessage(unsigned code);
    void HideStatusMessage();
    // The code of the message on show, or -1 while the panel is hidden.
    int shownMessage() const;

    // Poll cycle.
    void RefreshStatus();
    void RequestStatus();
    void DownloadFile(const QUrl& url, const QString& file, DownloadKind kind);
    void ProcessStatusFile();
    bool CheckResponseLine(std::string_view line);
    void RequestVersion();
    void ProcessVersionFile();
    bool pollRunning() const { return downloading_; }

    // Target list and tree.
    bool ReadTargets();
    void SummarizeStatus();
    void FilterTargets();
    void SortTargets();
    void FillTree();
    void ClearTree();
    void SyncViewMenus();
    void openDetails();

    // The live display and order choices.
    int Show = 0;
    int Sort = 0;

    Targets targets;
    SummaryCounts counts;
    QString SpeechText;
    QString NewVersion;

    // Controls, named as their roles.
    QWidget* BtnPanel = nullptr;
    QToolButton* OrderByBtn = nullptr;
    QToolButton* DisplayBtn = nullptr;
    QToolButton* RefreshBtn = nullptr;
    QToolButton* HelpBtn = nullptr;
    QToolButton* OptionsBtn = nullptr;
    QWidget* VersionPanel = nullptr;
    QLabel* VersionLabel = nullptr;
    QLabel* moreBtn = nullptr;
    QTreeView* MainTree = nullptr;
    TargetTreeModel* treeModel = nullptr;
    QStatusBar* StatusBar = nullptr;
    QLabel* LoadingAni = nullptr;
    QMovie* loadingMovie = nullptr;
    QFrame* MessagePanel = nullptr;
    QLabel* MessageLabel = nullptr;
    QLabel* URLLabel = nullptr;
    QPushButton* MsgOptBtn = nullptr;

    QTimer* MainTimer = nullptr;
    QTimer* ShowTimer = nullptr;
    QTimer* SpeakTimer = nullptr;

    QMenu* DisplayPopup = nullptr;
    QMenu* OrderByPopup = nullptr;
    QMenu* ControlsPopup = nullptr;
    QMenu* HelpPopup = nullptr;
    QAction* miMore = nullptr;
    QAction* miHelp = nullptr;
    QAction* miAbout = nullptr;
    QActionGroup* displayGroup = nullptr;
    QActionGroup* orderGroup = nullptr;

    bool loadingAnimationRunning() const;

signals:
    // The summary's announcements; balloons, sounds and speech take them.
    void balloonRequested(int trayState, const QString& text);
    void alertRequested(int kind);
    void speechRequested(const QString& text);
    // A poll cycle has ended, whatever its outcome.
    void pollFinished();

public slots:
    void MainTimerTimer();
    void RefreshBtnClick();
    void ShowTimerTimer();
    void HelpBtnClick();
    void OptionsBtnClick();
    void URLLabelClick();
    void DisplayBtnClick();
    void OrderByBtnClick();
    void moreBtnClick();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Pending { None, Refresh, Request };

    void FormCreate();
    void buildLayout();
    void buildMenus();
    void placeMessageControls();
    void startLoading();
    void stopLoading();
    void updateLoadingAnimation();
    void animateToTray();
    void runPending();
    void selectionChanged(const QModelIndex& current, const QModelIndex& previous);
    bool targetSelected() const;
    void DisplayPopupItemClick(QAction* item);
    void OrderByItemClick(QAction* item);

    bool downloading_ = false;
    Pending pending_ = Pending::None;
    int shownMessage_ = -1;
};

} // namespace quenwick
