#pragma once

#include "client/core/StatusMonitor.h"
#include "client/ui/ClickableLabel.h"

#include <QPersistentModelIndex>
#include <QPointer>
#include <QWidget>
#include <optional>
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

class LiveSettings;
class TargetTreeModel;

// The status window: tool bar, version strip, status tree, message panel, and the poll cycle.
class TMainForm : public QWidget {
    Q_OBJECT
public:
    TMainForm(StatusMonitor& monitor, LiveSettings& settings);
    ~TMainForm() override;

    // Creation work that may run the event loop (the version check); run by the start-up.
    void FormCreate();

    // Messages: the monitor decides, the panel follows.
    // The code of the message on show; none while the panel is hidden.
    std::optional<quenwick::MessageCode> shownMessage() const;

    // The poll cycle and the target list are the monitor's.
    void SyncViewMenus();
    void openDetails();
    StatusMonitor& monitor() const { return monitor_; }

    // Controls, named as their roles.
    QWidget* BtnPanel = nullptr;
    QToolButton* OrderByBtn = nullptr;
    QToolButton* DisplayBtn = nullptr;
    QToolButton* RefreshBtn = nullptr;
    QToolButton* HelpBtn = nullptr;
    QToolButton* OptionsBtn = nullptr;
    QWidget* VersionPanel = nullptr;
    ClickableLabel* VersionLabel = nullptr;
    QLabel* moreBtn = nullptr;
    QTreeView* MainTree = nullptr;
    TargetTreeModel* treeModel = nullptr;
    QStatusBar* StatusBar = nullptr;
    QLabel* LoadingAni = nullptr;
    QMovie* loadingMovie = nullptr;
    QFrame* MessagePanel = nullptr;
    QLabel* MessageLabel = nullptr;
    ClickableLabel* URLLabel = nullptr;
    QPushButton* MsgOptBtn = nullptr;

    QTimer* ShowTimer = nullptr;

    QMenu* DisplayPopup = nullptr;
    QMenu* OrderByPopup = nullptr;
    QMenu* ControlsPopup = nullptr;
    QMenu* HelpPopup = nullptr;
    QAction* miMore = nullptr;
    // "Mute alerts until it recovers" or "Unmute", as the selected target is.
    QAction* miMute = nullptr;
    QAction* miHelp = nullptr;
    QAction* miAbout = nullptr;
    QActionGroup* displayGroup = nullptr;
    QActionGroup* orderGroup = nullptr;

    bool loadingAnimationRunning() const;

    // Follows the tray: where the desktop has none, the window stands in for the icon (its title
    // and picture carry the hint and state; closing it minimizes it, so it stays reachable).
    void followTray(bool trayHost, const QString& hint, const QIcon& picture);

public slots:
    void RefreshBtnClick();
    void ShowTimerTimer();
    void HelpBtnClick();
    void OptionsBtnClick();
    void URLLabelClick();
    void VersionLabelClick();
    void DisplayBtnClick();
    void OrderByBtnClick();
    void moreBtnClick();
    void miMuteClick();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildLayout();
    void buildMenus();
    void placeMessageControls();
    void showMessagePanel(quenwick::MessageCode code);
    void hideMessagePanel();
    void setLoading(bool loading);
    void updateLoadingAnimation();
    void animateToTray();
    void followSettings();
    void storePlacement();
    void selectionChanged();
    void syncMuteItem();
    // The tree's menu, from a right click or from the keyboard at the current row.
    void popupTreeMenu(const QPoint& globalPos);
    void popupTreeMenuAtRow();
    const TTarget* selectedTarget() const;
    void DisplayPopupItemClick(QAction* item);
    void OrderByItemClick(QAction* item);

    StatusMonitor& monitor_;
    LiveSettings& settings_;
    std::optional<quenwick::MessageCode> shownMessage_;
    QPersistentModelIndex openTarget_;
    // Which target was open and which row selected when the tree was last emptied, by target ID:
    // a refresh brings them back.
    struct TreeMemory {
        std::optional<qint32> openId;
        std::optional<qint32> selectedId;
        int selectedLine = -1;
    } treeMemory_;
    void rememberTree();
    void restoreTree();
    std::optional<qint32> wantedTarget_;
    std::optional<bool> trayHost_; // none before the first followTray

public:
    // Brought to the front with the target of this id selected; one the tree does not show
    // now (filtered out, or before the next poll fills it) is selected once it does.
    void showTarget(qint32 id, bool named);
};

} // namespace quenwick
