#include "client/ui/MainFormUnit.h"

#include "client/core/LiveSettings.h"
#include "client/core/MainWindowTitle.h"
#include "client/core/StatusMessages.h"
#include "client/core/Texts.h"
#include "client/core/WindowPlacement.h"
#include "client/ui/AboutFormUnit.h"
#include "client/ui/ApplicationForm.h"
#include "client/ui/Desktop.h"
#include "client/ui/Forms.h"
#include "client/ui/HelpFormUnit.h"
#include "client/ui/OptionsFormUnit.h"
#include "client/ui/Pictures.h"
#include "client/ui/TargetTreeModel.h"
#include "client/ui/UpdateFormUnit.h"
#include "common/Paths.h"
#include "common/ProgramFolder.h"
#include "common/ServiceAddresses.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMoveEvent>
#include <QMovie>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

namespace quenwick {

namespace {

constexpr int messagePanelLeft = 1;
constexpr int messagePanelTop = 57;
constexpr int messagePanelWidth = 241;

QToolButton* toolButton(QWidget* parent, const QString& text, const char* icon, const char* hint) {
    auto* b = new QToolButton(parent);
    b->setAutoRaise(true);
    if (icon) {
        b->setIcon(QIcon(QString::fromLatin1(icon)));
        b->setToolTip(QString::fromUtf8(hint));
        b->setFixedSize(28, 22);
    } else {
        b->setText(text);
        b->setFixedSize(56, 22);
    }
    // A picture alone says nothing to a screen reader: its hint does.
    b->setAccessibleName(icon ? QString::fromUtf8(hint) : text);
    return b;
}

// The button opens its menu on the press and shows the arrow that says so.
void withMenu(QToolButton* button, QMenu* menu) {
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
    // Room for the arrow beside the caption.
    button->setFixedWidth(std::max(button->width(), button->sizeHint().width()));
}

struct ViewItem {
    const char* caption;
    int tag;
};

constexpr ViewItem displayItems[] = {{"All", 0},       {"Active", 1},   {"Down", 2},         {"OK", 3},
                                     {"Suspended", 4}, {"Warnings", 5}, {"Down+Warnings", 6}};
constexpr ViewItem orderItems[] = {{"Label", 0}, {"Status", 1}};

// Beside a tray the window is a tool window that closes into it; without one, a window the
// window manager can minimize and list.
Qt::WindowFlags windowKind(bool trayHost) {
    const Qt::WindowFlags frame = Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    return trayHost ? Qt::Tool | frame : Qt::Window | frame | Qt::WindowMinimizeButtonHint;
}

} // namespace

TMainForm::TMainForm(StatusMonitor& monitor, LiveSettings& settings)
    : monitor_(monitor), settings_(settings) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(texts::mainCaption());
    setWindowFlags(windowKind(true));
    setMinimumSize(250, 100);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(234, 234, 234));
    setPalette(pal);
    setAutoFillBackground(true);

    ShowTimer = new QTimer(this);
    ShowTimer->setInterval(1000);
    connect(ShowTimer, &QTimer::timeout, this, &TMainForm::ShowTimerTimer);

    buildLayout();
    buildMenus();

    connect(&monitor_, &StatusMonitor::messageShown, this, &TMainForm::showMessagePanel);
    connect(&monitor_, &StatusMonitor::messageHidden, this, &TMainForm::hideMessagePanel);
    connect(&monitor_, &StatusMonitor::loadingChanged, this, &TMainForm::setLoading);
    // The tree follows the list: it lets go of the targets before they change.
    connect(&monitor_, &StatusMonitor::targetsCleared, this, [this] {
        rememberTree();
        treeModel->clear();
    });
    connect(&monitor_, &StatusMonitor::targetsReady, this, [this] {
        treeModel->setTargets(&monitor_.targets());
        restoreTree();
    });
    connect(&settings_, &LiveSettings::changed, this, &TMainForm::followSettings);
    // The offer stays for the rest of the run.
    connect(&monitor_, &StatusMonitor::versionOffered, VersionPanel, &QWidget::show);
    // A mute from the tree's menu or from a notice: the marks follow; a running poll fills the
    // tree afresh anyway.
    connect(&monitor_, &StatusMonitor::mutesChanged, this, [this] {
        if (!monitor_.pollRunning())
            treeModel->refreshTargets();
        syncMuteItem();
    });

    resize(250, 577);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const Placement p = defaultMainPlacement(screen->geometry(), width(), height());
        move(p.left, p.top);
    }
    storePlacement();
}

TMainForm::~TMainForm() {
    treeModel->clear();
}

void TMainForm::FormCreate() {
    monitor_.RequestVersion();
}

void TMainForm::buildLayout() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    BtnPanel = new QWidget(this);
    BtnPanel->setFixedHeight(23);
    auto* buttons = new QHBoxLayout(BtnPanel);
    buttons->setContentsMargins(1, 0, 0, 1);
    buttons->setSpacing(0);
    OrderByBtn = toolButton(BtnPanel, QString::fromUtf8(texts::orderByCaption), nullptr, nullptr);
    DisplayBtn = toolButton(BtnPanel, QString::fromUtf8(texts::displayCaption), nullptr, nullptr);
    RefreshBtn = toolButton(BtnPanel, {}, pictures::refresh, texts::refreshHint);
    HelpBtn = toolButton(BtnPanel, {}, pictures::help, texts::helpHint);
    OptionsBtn = toolButton(BtnPanel, {}, pictures::options, texts::optionsHint);
    OrderByBtn->setObjectName(QStringLiteral("OrderByBtn"));
    DisplayBtn->setObjectName(QStringLiteral("DisplayBtn"));
    RefreshBtn->setObjectName(QStringLiteral("RefreshBtn"));
    HelpBtn->setObjectName(QStringLiteral("HelpBtn"));
    OptionsBtn->setObjectName(QStringLiteral("OptionsBtn"));
    buttons->addWidget(OrderByBtn);
    buttons->addWidget(DisplayBtn);
    buttons->addStretch();
    buttons->addWidget(RefreshBtn);
    buttons->addWidget(HelpBtn);
    buttons->addWidget(OptionsBtn);
    connect(RefreshBtn, &QToolButton::clicked, this, &TMainForm::RefreshBtnClick);
    connect(HelpBtn, &QToolButton::clicked, this, &TMainForm::HelpBtnClick);
    connect(OptionsBtn, &QToolButton::clicked, this, &TMainForm::OptionsBtnClick);
    layout->addWidget(BtnPanel);

    VersionPanel = new QWidget(this);
    VersionPanel->setFixedHeight(15);
    auto* version = new QHBoxLayout(VersionPanel);
    // The link sits at 6, 0 of its panel.
    version->setContentsMargins(6, 0, 4, 0);
    VersionLabel = new ClickableLabel(QString::fromUtf8(texts::newVersion), VersionPanel);
    VersionLabel->setObjectName(QStringLiteral("VersionLabel"));
    connect(VersionLabel, &ClickableLabel::clicked, this, &TMainForm::VersionLabelClick);
    moreBtn = new QLabel(QString::fromUtf8(texts::moreLink), VersionPanel);
    moreBtn->setObjectName(QStringLiteral("moreBtn"));
    moreBtn->hide();
    moreBtn->setEnabled(false);
    version->addWidget(VersionLabel);
    version->addStretch();
    version->addWidget(moreBtn);
    VersionPanel->hide();
    layout->addWidget(VersionPanel);

    MainTree = new QTreeView(this);
    MainTree->setObjectName(QStringLiteral("MainTree"));
    MainTree->setAccessibleName(QString::fromLatin1(TargetTreeModel::title));
    treeModel = new TargetTreeModel(this);
    treeModel->setHistory(&monitor_.history());
    MainTree->setModel(treeModel);
    MainTree->setHeaderHidden(true);
    MainTree->setFrameShape(QFrame::NoFrame);
    MainTree->setRootIsDecorated(false);
    MainTree->setIndentation(19);
    MainTree->setUniformRowHeights(true);
    MainTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    MainTree->setExpandsOnDoubleClick(false);
    MainTree->setContextMenuPolicy(Qt::CustomContextMenu);
    MainTree->setIconSize(QSize(16, 16));
    MainTree->installEventFilter(this);
    MainTree->viewport()->installEventFilter(this);
    // Selection, not the current row, decides: focus alone makes a row current without picking it.
    connect(MainTree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TMainForm::selectionChanged);
    connect(MainTree, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { popupTreeMenu(MainTree->viewport()->mapToGlobal(pos)); });
    layout->addWidget(MainTree, 1);

    StatusBar = new QStatusBar(this);
    StatusBar->setFixedHeight(15);
    layout->addWidget(StatusBar);

    LoadingAni = new QLabel(this);
    LoadingAni->setGeometry(92, messagePanelTop, 48, 47);
    LoadingAni->setAlignment(Qt::AlignCenter);
    loadingMovie = new QMovie(QString::fromLatin1(pictures::loading), QByteArray(), this);
    loadingMovie->setCacheMode(QMovie::CacheAll);
    LoadingAni->setMovie(loadingMovie);
    LoadingAni->hide();

    MessagePanel = new QFrame(this);
    MessagePanel->setObjectName(QStringLiteral("MessagePanel"));
    QPalette white = MessagePanel->palette();
    white.setColor(QPalette::Window, Qt::white);
    MessagePanel->setPalette(white);
    MessagePanel->setAutoFillBackground(true);
    MessageLabel = new QLabel(MessagePanel);
    MessageLabel->setObjectName(QStringLiteral("MessageLabel"));
    MessageLabel->setGeometry(16, 12, 197, 61);
    MessageLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    MessageLabel->setWordWrap(true);
    URLLabel = new ClickableLabel(QString::fromUtf8(texts::createAccount), MessagePanel);
    URLLabel->setObjectName(QStringLiteral("URLLabel"));
    URLLabel->setAlignment(Qt::AlignCenter);
    connect(URLLabel, &ClickableLabel::clicked, this, &TMainForm::URLLabelClick);
    URLLabel->hide();
    MsgOptBtn = new QPushButton(QString::fromUtf8(texts::configure), MessagePanel);
    MsgOptBtn->setObjectName(QStringLiteral("MsgOptBtn"));
    MsgOptBtn->installEventFilter(this);
    connect(MsgOptBtn, &QPushButton::clicked, this, &TMainForm::OptionsBtnClick);
    MessagePanel->hide();
    placeMessageControls();

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    auto* help = new QShortcut(QKeySequence::HelpContents, this);
    help->setContext(Qt::WindowShortcut);
    connect(help, &QShortcut::activated, this, [this] { miHelp->trigger(); });
    // Whichever control has the focus, as the tool bar's button.
    auto* refresh = new QShortcut(QKeySequence(Qt::Key_F5), this);
    refresh->setContext(Qt::WindowShortcut);
    connect(refresh, &QShortcut::activated, this, &TMainForm::RefreshBtnClick);
}

void TMainForm::buildMenus() {
    DisplayPopup = new QMenu(this);
    displayGroup = new QActionGroup(this);
    for (const ViewItem& item : displayItems) {
        QAction* a = DisplayPopup->addAction(QString::fromUtf8(item.caption));
        a->setCheckable(true);
        a->setData(item.tag);
        a->setChecked(item.tag == 0);
        displayGroup->addAction(a);
    }
    connect(displayGroup, &QActionGroup::triggered, this, &TMainForm::DisplayPopupItemClick);
    withMenu(DisplayBtn, DisplayPopup);

    OrderByPopup = new QMenu(this);
    orderGroup = new QActionGroup(this);
    for (const ViewItem& item : orderItems) {
        QAction* a = OrderByPopup->addAction(QString::fromUtf8(item.caption));
        a->setCheckable(true);
        a->setData(item.tag);
        a->setChecked(item.tag == 0);
        orderGroup->addAction(a);
    }
    connect(orderGroup, &QActionGroup::triggered, this, &TMainForm::OrderByItemClick);
    withMenu(OrderByBtn, OrderByPopup);
    SyncViewMenus();

    ControlsPopup = new QMenu(this);
    miMore =
        ControlsPopup->addAction(QString::fromUtf8(texts::additionalInfo), this, &TMainForm::moreBtnClick);
    miMore->setEnabled(false);
    miMute = ControlsPopup->addAction(QString::fromUtf8(texts::muteItem), this, &TMainForm::miMuteClick);
    miMute->setEnabled(false);
    // A poll may have changed the target under the kept selection since it was picked.
    connect(ControlsPopup, &QMenu::aboutToShow, this, &TMainForm::syncMuteItem);

    HelpPopup = new QMenu(this);
    miHelp = HelpPopup->addAction(QString::fromUtf8(texts::helpItem), this,
                                  [] { bringToFront(forms().HelpForm); });
    // The box runs once the item's trigger has returned: a screen reader's press on the item
    // gets its answer instead of waiting for the box to close.
    miAbout = HelpPopup->addAction(QString::fromUtf8(texts::aboutItem), this, [this] {
        QTimer::singleShot(0, this, [] { Desktop::instance().runModal(forms().AboutForm); });
    });
}

void TMainForm::placeMessageControls() {
    const int height = MessagePanel->height() > 0 ? MessagePanel->height() : 100;
    // The panel keeps the window's margins as the window grows; its controls stay centred.
    const int panelWidth = std::max(messagePanelWidth, width() - (250 - messagePanelWidth));
    MessagePanel->setGeometry(messagePanelLeft, messagePanelTop, panelWidth, height);
    const int labelWidth = panelWidth - (messagePanelWidth - 197);
    // The desktop's font may be larger than the window was drawn for: the link follows the text.
    const int textHeight = std::max(61, MessageLabel->heightForWidth(labelWidth));
    MessageLabel->setGeometry(16, 12, labelWidth, textHeight);
    URLLabel->setGeometry(4, 12 + textHeight + 2, panelWidth - 8, URLLabel->sizeHint().height());
    MsgOptBtn->setGeometry(74 + (panelWidth - messagePanelWidth) / 2, height - 18 - 25, 75, 25);
    LoadingAni->move(92 + (panelWidth - messagePanelWidth) / 2, messagePanelTop);
}

// ---- messages -------------------------------------------------------------------------------

void TMainForm::showMessagePanel(MessageCode code) {
    MessagePanel->resize(MessagePanel->width(), 100);
    URLLabel->hide();
    if (code < statusMessages.size()) {
        const StatusMessage& m = statusMessages[code];
        MessageLabel->setText(QString::fromUtf8(m.text));
        if (m.accountLink) {
            MessagePanel->resize(MessagePanel->width(), m.panelHeight);
            URLLabel->show();
        }
        shownMessage_ = code;
    }
    // Why, for whoever asks: the mouse or a screen reader.
    const QString& detail = monitor_.messageDetail();
    MessagePanel->setToolTip(detail);
    MessageLabel->setToolTip(detail);
    MessageLabel->setAccessibleDescription(detail);
    placeMessageControls();
    MessagePanel->show();
    MessagePanel->raise();
    updateLoadingAnimation();
}

void TMainForm::hideMessagePanel() {
    MessagePanel->hide();
    shownMessage_.reset();
    updateLoadingAnimation();
}

std::optional<MessageCode> TMainForm::shownMessage() const {
    if (MessagePanel->isHidden())
        return std::nullopt;
    return shownMessage_;
}

// ---- poll cycle -----------------------------------------------------------------------------

void TMainForm::RefreshBtnClick() {
    monitor_.RefreshStatus();
}

// ---- target list and tree -------------------------------------------------------------------

void TMainForm::SyncViewMenus() {
    const Settings& v = settings_.values();
    // The current choice is checked in the menu and named in the button's hint.
    const auto sync = [](QActionGroup* group, QToolButton* button, int current) {
        for (QAction* a : group->actions())
            if (a->data().toInt() == current) {
                a->setChecked(true);
                QString choice = a->text();
                choice.remove(u'&');
                button->setToolTip(button->text() + QStringLiteral(": ") + choice);
                button->setAccessibleDescription(choice);
            }
    };
    sync(displayGroup, DisplayBtn, v.show);
    sync(orderGroup, OrderByBtn, v.sort);
}

void TMainForm::rememberTree() {
    // An empty tree (a cycle's later steps, a message) keeps what the last full one showed.
    if (treeModel->rowCount() == 0)
        return;
    treeMemory_ = {};
    const auto idOf = [this](const QModelIndex& top) { return treeModel->targetAt(top)->Id; };
    if (openTarget_.isValid())
        treeMemory_.openId = idOf(openTarget_);
    const QModelIndexList picked = MainTree->selectionModel()->selectedIndexes();
    if (!picked.isEmpty()) {
        const QModelIndex at = picked.first();
        treeMemory_.selectedId = idOf(at.parent().isValid() ? at.parent() : at);
        treeMemory_.selectedLine = at.parent().isValid() ? at.row() : -1;
    }
}

void TMainForm::restoreTree() {
    const auto rowOf = [this](std::optional<qint32> id) {
        if (id)
            for (int row = 0; row < treeModel->rowCount(); ++row)
                if (treeModel->targetAt(treeModel->index(row, 0))->Id == *id)
                    return treeModel->index(row, 0);
        return QModelIndex();
    };
    const QModelIndex open = rowOf(treeMemory_.openId);
    if (open.isValid()) {
        MainTree->expand(open);
        openTarget_ = open;
    }
    QModelIndex selected = rowOf(treeMemory_.selectedId);
    if (selected.isValid() && treeMemory_.selectedLine >= 0)
        selected = treeModel->index(treeMemory_.selectedLine, 0, selected);
    if (selected.isValid())
        MainTree->selectionModel()->setCurrentIndex(selected, QItemSelectionModel::ClearAndSelect);
    // A target a notice named while the tree did not show it takes the selection once it does.
    if (const QModelIndex wanted = rowOf(wantedTarget_); wanted.isValid()) {
        MainTree->selectionModel()->setCurrentIndex(wanted, QItemSelectionModel::ClearAndSelect);
        MainTree->scrollTo(wanted);
        wantedTarget_.reset();
    }
}

void TMainForm::showTarget(qint32 id, bool named) {
    bringToFront(this);
    wantedTarget_.reset();
    if (!named)
        return;
    for (int row = 0; row < treeModel->rowCount(); ++row) {
        const QModelIndex at = treeModel->index(row, 0);
        if (treeModel->targetAt(at)->Id == id) {
            MainTree->selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect);
            MainTree->scrollTo(at);
            return;
        }
    }
    wantedTarget_ = id;
}

void TMainForm::followSettings() {
    SyncViewMenus();
    Placement p = settings_.values().placement;
    if (const QScreen* primary = QGuiApplication::primaryScreen()) {
        QList<QRect> screens;
        for (const QScreen* s : QGuiApplication::screens())
            screens << s->availableGeometry();
        const Placement reachable =
            bringOntoScreen(p, primary->availableGeometry(), screens, minimumWidth(), minimumHeight());
        if (!(reachable == p)) {
            // The live value becomes what the window can take; this runs again with it.
            settings_.edit([&reachable](Settings& v) { v.placement = reachable; });
            return;
        }
    }
    // Position by the frame's corner, as x() and y() give it back, so the window stays put.
    if (p.left != x() || p.top != y())
        move(p.left, p.top);
    if (p.width != width() || p.height != height())
        resize(p.width, p.height);
}

void TMainForm::storePlacement() {
    settings_.edit([this](Settings& s) { s.placement = {x(), y(), width(), height()}; });
}

void TMainForm::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    storePlacement();
}

void TMainForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeMessageControls();
    storePlacement();
}

void TMainForm::DisplayBtnClick() {
    DisplayPopup->popup(DisplayBtn->mapToGlobal(QPoint(5, DisplayBtn->height())));
}

void TMainForm::OrderByBtnClick() {
    OrderByPopup->popup(OrderByBtn->mapToGlobal(QPoint(5, OrderByBtn->height())));
}

void TMainForm::DisplayPopupItemClick(QAction* item) {
    settings_.edit([item](Settings& s) { s.show = item->data().toInt(); });
    monitor_.RequestStatus();
}

void TMainForm::OrderByItemClick(QAction* item) {
    settings_.edit([item](Settings& s) { s.sort = item->data().toInt(); });
    monitor_.RequestStatus();
}

const TTarget* TMainForm::selectedTarget() const {
    const QModelIndexList picked = MainTree->selectionModel()->selectedIndexes();
    return picked.isEmpty() ? nullptr : treeModel->targetAt(picked.first());
}

void TMainForm::selectionChanged() {
    const QModelIndexList picked = MainTree->selectionModel()->selectedIndexes();
    QModelIndex top = picked.isEmpty() ? QModelIndex() : picked.first();
    while (top.parent().isValid())
        top = top.parent();
    // One target open at a time; a line of the open target keeps it open.
    if (openTarget_.isValid() && openTarget_ != top)
        MainTree->collapse(openTarget_);
    if (top.isValid() && !picked.first().parent().isValid())
        MainTree->expand(top);
    openTarget_ = top;
    const bool target = selectedTarget() != nullptr;
    moreBtn->setEnabled(target);
    miMore->setEnabled(target);
    syncMuteItem();
}

void TMainForm::popupTreeMenu(const QPoint& globalPos) {
    ControlsPopup->popup(globalPos);
}

void TMainForm::popupTreeMenuAtRow() {
    // From the keyboard the mouse may be anywhere: the menu opens under the row it acts on.
    QPoint at;
    if (const QModelIndex row = MainTree->currentIndex(); row.isValid()) {
        MainTree->scrollTo(row);
        const QRect r = MainTree->visualRect(row);
        at = QPoint(r.left(), r.bottom() + 1);
    }
    popupTreeMenu(MainTree->viewport()->mapToGlobal(at));
}

void TMainForm::syncMuteItem() {
    const TTarget* t = selectedTarget();
    const bool muted = t && monitor_.isMuted(t->Id);
    miMute->setText(QString::fromUtf8(muted ? texts::unmuteItem : texts::muteItem));
    // An OK target has nothing to wait for.
    miMute->setEnabled(t && (muted || t->Status != StatusOk));
}

void TMainForm::miMuteClick() {
    const TTarget* t = selectedTarget();
    if (!t)
        return;
    monitor_.setMuted(t->Id, !monitor_.isMuted(t->Id));
}

void TMainForm::openDetails() {
    const TTarget* t = selectedTarget();
    if (!t)
        return;
    Desktop::instance().openUrl(QUrl(settings_.serviceAddresses().siteBase +
                                     QString::fromUtf8(texts::detailsPath) + QString::number(t->Id)));
}

void TMainForm::moreBtnClick() {
    openDetails();
}

// ---- window ---------------------------------------------------------------------------------

void TMainForm::ShowTimerTimer() {
    ShowTimer->stop();
    monitor_.RefreshStatus();
}

void TMainForm::HelpBtnClick() {
    HelpPopup->popup(HelpBtn->mapToGlobal(QPoint(0, HelpBtn->height())));
}

void TMainForm::OptionsBtnClick() {
    bringToFront(forms().OptionsForm);
}

void TMainForm::VersionLabelClick() {
    const QString& version = monitor_.NewVersion();
    if (!version.isEmpty())
        forms().UpdateForm->showOffer(version);
}

void TMainForm::URLLabelClick() {
    Desktop::instance().openUrl(
        QUrl(settings_.serviceAddresses().siteBase + QString::fromUtf8(texts::registerPath)));
}

void TMainForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous())
        ShowTimer->start();
    updateLoadingAnimation();
}

void TMainForm::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    updateLoadingAnimation();
}

void TMainForm::followTray(bool trayHost, const QString& hint, const QIcon& picture) {
    setWindowTitle(mainWindowTitle(trayHost, hint));
    setWindowIcon(trayHost || picture.isNull() ? QApplication::windowIcon() : picture);
    const std::optional<bool> before = std::exchange(trayHost_, trayHost);
    if (before == trayHost)
        return;
    const bool shown = isVisible() && !isMinimized();
    // The window comes back as it was, but one minimized for want of a tray goes into the tray that
    // came, and one hidden in a tray that went waits minimized in the task list.
    if (isMinimized()) {
        // The window manager holds an iconified window: only a new one leaves its hands unminimized.
        hide();
        destroy();
        setWindowState(windowState() & ~Qt::WindowMinimized);
    } else if (isVisible()) {
        hide();
    }
    setWindowFlags(windowKind(trayHost));
    if (!before)
        return;
    if (shown)
        show();
    else if (!trayHost)
        showMinimized();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    if (trayHost_ == false) {
        // No tray to close into: the window waits minimized.
        event->ignore();
        showMinimized();
        return;
    }
    animateToTray();
    ShowTimer->stop();
    event->accept(); // hides; the program goes on in the tray
}

void TMainForm::animateToTray() {
    const QRect target = forms().ApplicationFrm->trayRect();
    if (!target.isValid() || !isVisible())
        return;
    // A frame glides from the window into the tray icon, as the taskbar's own animation does.
    auto* ghost = new QFrame(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
    ghost->setAttribute(Qt::WA_DeleteOnClose);
    ghost->setAttribute(Qt::WA_TransparentForMouseEvents);
    ghost->setFrameShape(QFrame::Box);
    ghost->setStyleSheet(QStringLiteral("background: palette(highlight);"));
    ghost->setGeometry(frameGeometry());
    ghost->setWindowOpacity(0.5);
    ghost->show();
    auto* anim = new QPropertyAnimation(ghost, "geometry", ghost);
    anim->setDuration(200);
    anim->setStartValue(frameGeometry());
    anim->setEndValue(target);
    anim->setEasingCurve(QEasingCurve::InQuad);
    connect(anim, &QPropertyAnimation::finished, ghost, &QWidget::close);
    anim->start();
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == MainTree->viewport() &&
        (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease)) {
        // The node under the press is picked at once and the view sees neither half of the click:
        // the open target collapsing in between would shift the rows under the release.
        if (type == QEvent::MouseButtonPress) {
            const auto* me = static_cast<QMouseEvent*>(event);
            const QModelIndex at = MainTree->indexAt(me->position().toPoint());
            MainTree->setFocus(Qt::MouseFocusReason);
            if (at.isValid())
                MainTree->selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect);
        }
        return true;
    }
    if (watched == MainTree->viewport() && type == QEvent::ToolTip) {
        // A row cut off at the window's edge shows its whole text, before what the row tells.
        const auto* he = static_cast<QHelpEvent*>(event);
        const QModelIndex at = MainTree->indexAt(he->pos());
        const QRect row = MainTree->visualRect(at);
        const int textRight = row.left() + MainTree->iconSize().width() + 6 +
                              MainTree->fontMetrics().horizontalAdvance(at.data(Qt::DisplayRole).toString());
        const bool cutOff = at.isValid() && textRight > MainTree->viewport()->width();
        if (const QString tip = treeModel->shownToolTip(at, cutOff); !tip.isEmpty())
            QToolTip::showText(he->globalPos(), tip, MainTree->viewport(), row);
        else
            QToolTip::hideText();
        return true;
    }
    if (watched == MainTree->viewport() && type == QEvent::MouseButtonDblClick) {
        // Anywhere in the tree, on a row or not.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            openDetails();
        return true;
    }
    if (watched == MainTree && type == QEvent::KeyPress) {
        const auto* ke = static_cast<QKeyEvent*>(event);
        if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) {
            openDetails();
            return true;
        }
        const bool shiftF10 =
            ke->key() == Qt::Key_F10 && (ke->modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier;
        if (shiftF10 || ke->key() == Qt::Key_Menu) {
            popupTreeMenuAtRow();
            return true;
        }
    } else if (watched == MainTree && type == QEvent::ContextMenu &&
               static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
        // The desktop's own menu key arrives this way, placed where the mouse happens to be.
        popupTreeMenuAtRow();
        return true;
    } else if (watched == MsgOptBtn && type == QEvent::MouseButtonDblClick) {
        const auto* me = static_cast<QMouseEvent*>(event);
        if ((me->modifiers() & Qt::ShiftModifier) && (me->modifiers() & Qt::AltModifier))
            Desktop::instance().showMessage(this, QString::fromUtf8(texts::answer42));
    }
    return QWidget::eventFilter(watched, event);
}

// ---- loading animation ----------------------------------------------------------------------

void TMainForm::setLoading(bool loading) {
    LoadingAni->setVisible(loading);
    // A message of an earlier cycle stays on top until this one has read its answer.
    if (loading)
        LoadingAni->stackUnder(MessagePanel);
    updateLoadingAnimation();
}

bool TMainForm::loadingAnimationRunning() const {
    return loadingMovie->state() == QMovie::Running;
}

void TMainForm::updateLoadingAnimation() {
    // It plays only while someone can see it: the window is shown and no message covers it.
    const bool seen = isVisible() && !LoadingAni->isHidden() && MessagePanel->isHidden();
    if (seen && loadingMovie->state() != QMovie::Running)
        loadingMovie->start();
    else if (!seen && loadingMovie->state() == QMovie::Running)
        loadingMovie->setPaused(true);
}

} // namespace quenwick
