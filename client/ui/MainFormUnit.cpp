#include "MainFormUnit.h"

#include "AboutFormUnit.h"
#include "ApplicationForm.h"
#include "Desktop.h"
#include "Downloader.h"
#include "Forms.h"
#include "HelpFormUnit.h"
#include "OptionsFormUnit.h"
#include "Paths.h"
#include "Pictures.h"
#include "ProgramFolder.h"
#include "ServiceAddresses.h"
#include "StatusMessages.h"
#include "StatusRequest.h"
#include "TargetList.h"
#include "TargetTreeModel.h"
#include "Texts.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMovie>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

namespace quenwick {

namespace {

constexpr int messagePanelLeft = 1;
constexpr int messagePanelTop = 57;
constexpr int messagePanelWidth = 241;

QString statusFilePath() {
    return programFile(QString::fromUtf8(texts::statusFile));
}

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
    return b;
}

struct ViewItem {
    const char* caption;
    int tag;
};

constexpr ViewItem displayItems[] = {{"All", 0},       {"Active", 1},   {"Down", 2},         {"OK", 3},
                                     {"Suspended", 4}, {"Warnings", 5}, {"Down+Warnings", 6}};
constexpr ViewItem orderItems[] = {{"Label", 0}, {"Status", 1}};

} // namespace

TMainForm::TMainForm() {
    setObjectName(QStringLiteral("MainForm"));
    FormCreate();
}

TMainForm::~TMainForm() {
    // The tree refers to the targets: it lets go of them first.
    treeModel->clear();
}

void TMainForm::FormCreate() {
    setWindowTitle(texts::mainCaption());
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setMinimumSize(250, 100);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(234, 234, 234));
    setPalette(pal);
    setAutoFillBackground(true);

    MainTimer = new QTimer(this);
    MainTimer->setInterval(900000);
    connect(MainTimer, &QTimer::timeout, this, &TMainForm::MainTimerTimer);
    ShowTimer = new QTimer(this);
    ShowTimer->setInterval(1000);
    connect(ShowTimer, &QTimer::timeout, this, &TMainForm::ShowTimerTimer);
    SpeakTimer = new QTimer(this);
    SpeakTimer->setInterval(100);

    buildLayout();
    buildMenus();

    resize(250, 577);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect s = screen->geometry();
        move(s.width() - width() - 50, s.height() / 2 - height() / 2);
    }

    // Reachable once its controls exist: the version check below lets the event loop run.
    forms().MainForm = this;
    ClearTree();
    RequestVersion();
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
    buttons->addWidget(OrderByBtn);
    buttons->addWidget(DisplayBtn);
    buttons->addStretch();
    buttons->addWidget(RefreshBtn);
    buttons->addWidget(HelpBtn);
    buttons->addWidget(OptionsBtn);
    connect(OrderByBtn, &QToolButton::clicked, this, &TMainForm::OrderByBtnClick);
    connect(DisplayBtn, &QToolButton::clicked, this, &TMainForm::DisplayBtnClick);
    connect(RefreshBtn, &QToolButton::clicked, this, &TMainForm::RefreshBtnClick);
    connect(HelpBtn, &QToolButton::clicked, this, &TMainForm::HelpBtnClick);
    connect(OptionsBtn, &QToolButton::clicked, this, &TMainForm::OptionsBtnClick);
    layout->addWidget(BtnPanel);

    VersionPanel = new QWidget(this);
    VersionPanel->setFixedHeight(15);
    auto* version = new QHBoxLayout(VersionPanel);
    version->setContentsMargins(4, 0, 4, 0);
    VersionLabel = new QLabel(QString::fromUtf8(texts::newVersion), VersionPanel);
    VersionLabel->setStyleSheet(QStringLiteral("color: blue"));
    VersionLabel->setCursor(Qt::PointingHandCursor);
    moreBtn = new QLabel(QString::fromUtf8(texts::moreLink), VersionPanel);
    moreBtn->hide();
    moreBtn->setEnabled(false);
    version->addWidget(VersionLabel);
    version->addStretch();
    version->addWidget(moreBtn);
    VersionPanel->hide();
    layout->addWidget(VersionPanel);

    MainTree = new QTreeView(this);
    MainTree->setObjectName(QStringLiteral("MainTree"));
    treeModel = new TargetTreeModel(this);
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
    connect(MainTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TMainForm::selectionChanged);
    connect(MainTree, &QTreeView::doubleClicked, this, [this] { openDetails(); });
    connect(MainTree, &QTreeView::clicked, this, [this] { moreBtn->setEnabled(targetSelected()); });
    connect(MainTree, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { ControlsPopup->popup(MainTree->viewport()->mapToGlobal(pos)); });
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
    MessagePanel->setStyleSheet(QStringLiteral("#MessagePanel { background: white; }"));
    MessageLabel = new QLabel(MessagePanel);
    MessageLabel->setGeometry(16, 12, 197, 61);
    MessageLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    MessageLabel->setWordWrap(true);
    URLLabel = new QLabel(QString::fromUtf8(texts::createAccount), MessagePanel);
    URLLabel->setAlignment(Qt::AlignCenter);
    URLLabel->setStyleSheet(QStringLiteral("color: blue"));
    URLLabel->setCursor(Qt::PointingHandCursor);
    URLLabel->installEventFilter(this);
    URLLabel->hide();
    MsgOptBtn = new QPushButton(QString::fromUtf8(texts::configure), MessagePanel);
    MsgOptBtn->installEventFilter(this);
    connect(MsgOptBtn, &QPushButton::clicked, this, &TMainForm::OptionsBtnClick);
    MessagePanel->hide();
    placeMessageControls();

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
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

    ControlsPopup = new QMenu(this);
    miMore =
        ControlsPopup->addAction(QString::fromUtf8(texts::additionalInfo), this, &TMainForm::moreBtnClick);
    miMore->setEnabled(false);

    HelpPopup = new QMenu(this);
    miHelp = HelpPopup->addAction(QString::fromUtf8(texts::helpItem), this, [] {
        forms().HelpForm->show();
        forms().HelpForm->raise();
    });
    miAbout = HelpPopup->addAction(QString::fromUtf8(texts::aboutItem), this,
                                   [this] { Desktop::instance().runModal(forms().AboutForm); });
}

void TMainForm::placeMessageControls() {
    const int height = MessagePanel->height() > 0 ? MessagePanel->height() : 100;
    MessagePanel->setGeometry(messagePanelLeft, messagePanelTop, messagePanelWidth, height);
    // The desktop's font may be larger than the window was drawn for: the link follows the text.
    const int textHeight = std::max(61, MessageLabel->heightForWidth(MessageLabel->width()));
    MessageLabel->resize(MessageLabel->width(), textHeight);
    URLLabel->setGeometry(4, 12 + textHeight + 2, messagePanelWidth - 8, URLLabel->sizeHint().height());
    MsgOptBtn->setGeometry(74, height - 18 - 25, 75, 25);
}

// ---- messages -------------------------------------------------------------------------------

void TMainForm::ShowStatusMessage(unsigned code) {
    MessagePanel->resize(messagePanelWidth, 100);
    URLLabel->hide();
    if (code < statusMessages.size()) {
        const StatusMessage& m = statusMessages[code];
        MessageLabel->setText(QString::fromUtf8(m.text));
        MessageLabel->resize(MessageLabel->width(), 61);
        if (m.accountLink) {
            MessagePanel->resize(messagePanelWidth, m.panelHeight);
            URLLabel->show();
        }
        if (m.trayState >= 0)
            forms().ApplicationFrm->SetTrayState(m.trayState, QString());
    }
    placeMessageControls();
    shownMessage_ = code < statusMessages.size() ? int(code) : shownMessage_;
    ClearTree();
    MessagePanel->show();
    MessagePanel->raise();
    updateLoadingAnimation();
}

void TMainForm::HideStatusMessage() {
    MessagePanel->hide();
    shownMessage_ = -1;
    updateLoadingAnimation();
}

int TMainForm::shownMessage() const {
    return MessagePanel->isHidden() ? -1 : shownMessage_;
}

// ---- poll cycle -----------------------------------------------------------------------------

void TMainForm::MainTimerTimer() {
    RefreshStatus();
}

void TMainForm::RefreshBtnClick() {
    RefreshStatus();
}

void TMainForm::RefreshStatus() {
    if (downloading_) {
        // One poll at a time: a second one would rewrite the response under the running download.
        pending_ = Pending::Refresh;
        return;
    }
    ClearTree();
    startLoading();
    forms().ApplicationFrm->SetTrayState(TrayLoading, QString());
    RequestStatus();
}

void TMainForm::RequestStatus() {
    if (downloading_) {
        pending_ = Pending::Request;
        return;
    }
    const TOptionsForm* options = forms().OptionsForm;
    if (!options)
        return; // still starting: the live settings do not exist yet
    const bool active = options->isActive();
    const QString user = options->username();
    const QString key = options->apiKey();
    if (active && user.isEmpty() && key.isEmpty()) {
        ShowStatusMessage(MsgNoAccount);
        return;
    }
    if (!active) {
        ShowStatusMessage(MsgInactive);
        return;
    }
    const QUrl url = StatusRequestUrl(serviceAddresses().statusBase, user, key, DrawRequestRand());
    QFile::remove(statusFilePath());
    try {
        DownloadFile(url, statusFilePath(), DownloadStatus);
    } catch (...) {
        ClearTree();
        ShowStatusMessage(MsgNoConnection);
    }
    emit pollFinished();
}

void TMainForm::runPending() {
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

void TMainForm::DownloadFile(const QUrl& url, const QString& file, DownloadKind kind) {
    if (isOffline()) {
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
        TMainForm* form;
        ~Finish() { form->runPending(); }
    } finish{this};
    try {
        downloadToFile(url, file);
    } catch (...) {
        downloading_ = false;
        process();
        throw;
    }
    downloading_ = false;
    process();
}

void TMainForm::ProcessStatusFile() {
    const QString path = statusFilePath();
    if (!fileExists(path))
        return;
    stopLoading();
    forms().ApplicationFrm->SetTrayState(TrayOK, QString());
    if (ReadTargets()) {
        HideStatusMessage();
        SummarizeStatus();
        FilterTargets();
        SortTargets();
        FillTree();
    }
    QFile::remove(path);
}

bool TMainForm::CheckResponseLine(std::string_view line) {
    const std::optional<int> code = quenwick::CheckResponseLine(line);
    if (!code)
        return false;
    ShowStatusMessage(unsigned(*code));
    return true;
}

void TMainForm::RequestVersion() {
    // The version check and the update offer come with their own change.
}

void TMainForm::ProcessVersionFile() {}

// ---- target list and tree -------------------------------------------------------------------

bool TMainForm::ReadTargets() {
    // The tree lets go of the old targets before the list destroys them.
    ClearTree();
    return quenwick::ReadTargets(statusFilePath(), targets,
                                 [this](std::string_view line) { return CheckResponseLine(line); });
}

void TMainForm::SummarizeStatus() {
    const SummaryResult r = SummarizeTargets(targets, counts, forms().OptionsForm->alertSettings());
    if (!r.summarized)
        return;
    forms().ApplicationFrm->SetTrayState(r.trayState, r.hint);
    if (r.showBalloon)
        emit balloonRequested(r.trayState, r.hint);
    if (r.sound)
        emit alertRequested(*r.sound);
    if (!r.speechText.isEmpty()) {
        SpeechText = r.speechText;
        emit speechRequested(SpeechText);
    }
}

void TMainForm::FilterTargets() {
    quenwick::FilterTargets(targets, Show);
}

void TMainForm::SortTargets() {
    quenwick::SortTargets(targets, Sort);
}

void TMainForm::FillTree() {
    ClearTree();
    if (targets.empty()) {
        ShowStatusMessage(MsgNoMatch);
        return;
    }
    treeModel->setTargets(&targets);
}

void TMainForm::ClearTree() {
    treeModel->clear();
}

void TMainForm::SyncViewMenus() {
    for (QAction* a : displayGroup->actions())
        if (a->data().toInt() == Show)
            a->setChecked(true);
    for (QAction* a : orderGroup->actions())
        if (a->data().toInt() == Sort)
            a->setChecked(true);
}

void TMainForm::DisplayBtnClick() {
    DisplayPopup->popup(DisplayBtn->mapToGlobal(QPoint(5, DisplayBtn->height())));
}

void TMainForm::OrderByBtnClick() {
    OrderByPopup->popup(OrderByBtn->mapToGlobal(QPoint(5, OrderByBtn->height())));
}

void TMainForm::DisplayPopupItemClick(QAction* item) {
    Show = item->data().toInt();
    RequestStatus();
}

void TMainForm::OrderByItemClick(QAction* item) {
    Sort = item->data().toInt();
    RequestStatus();
}

bool TMainForm::targetSelected() const {
    return treeModel->targetAt(MainTree->currentIndex()) != nullptr;
}

void TMainForm::selectionChanged(const QModelIndex& current, const QModelIndex& previous) {
    // One target open at a time; a line of the open target keeps it open, or the line would vanish
    // under the pointer.
    const auto topOf = [](QModelIndex i) {
        while (i.parent().isValid())
            i = i.parent();
        return i;
    };
    if (previous.isValid() && topOf(previous) != topOf(current))
        MainTree->collapse(topOf(previous));
    if (current.isValid())
        MainTree->expand(current);
}

void TMainForm::openDetails() {
    const TTarget* t = treeModel->targetAt(MainTree->currentIndex());
    if (!t)
        return;
    Desktop::instance().openUrl(
        QUrl(serviceAddresses().siteBase + QString::fromUtf8(texts::detailsPath) + QString::number(t->Id)));
}

void TMainForm::moreBtnClick() {
    openDetails();
}

// ---- window ---------------------------------------------------------------------------------

void TMainForm::ShowTimerTimer() {
    ShowTimer->stop();
    RefreshBtn->click();
}

void TMainForm::HelpBtnClick() {
    HelpPopup->popup(HelpBtn->mapToGlobal(QPoint(0, HelpBtn->height())));
}

void TMainForm::OptionsBtnClick() {
    TOptionsForm* options = forms().OptionsForm;
    options->show();
    options->raise();
    options->activateWindow();
}

void TMainForm::URLLabelClick() {
    Desktop::instance().openUrl(QUrl(serviceAddresses().siteBase + QString::fromUtf8(texts::registerPath)));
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

void TMainForm::closeEvent(QCloseEvent* event) {
    animateToTray();
    ShowTimer->stop();
    event->accept(); // hides; the program goes on in the tray
}

void TMainForm::animateToTray() {
    const QSystemTrayIcon* tray = forms().ApplicationFrm ? forms().ApplicationFrm->trayIcon() : nullptr;
    const QRect target = tray ? tray->geometry() : QRect();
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
    if (watched == MainTree->viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto* me = static_cast<QMouseEvent*>(event);
        const QModelIndex at = MainTree->indexAt(me->position().toPoint());
        if (at.isValid())
            MainTree->setCurrentIndex(at);
        miMore->setEnabled(targetSelected());
    } else if (watched == MainTree && event->type() == QEvent::KeyPress) {
        const auto* ke = static_cast<QKeyEvent*>(event);
        if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) {
            openDetails();
            return true;
        }
        if (ke->key() == Qt::Key_F5) {
            RefreshBtn->click();
            return true;
        }
    } else if (watched == URLLabel && event->type() == QEvent::MouseButtonRelease) {
        URLLabelClick();
        return true;
    } else if (watched == MsgOptBtn && event->type() == QEvent::MouseButtonDblClick) {
        const auto* me = static_cast<QMouseEvent*>(event);
        if ((me->modifiers() & Qt::ShiftModifier) && (me->modifiers() & Qt::AltModifier))
            Desktop::instance().showMessage(this, QString::fromUtf8(texts::answer42));
    }
    return QWidget::eventFilter(watched, event);
}

// ---- loading animation ----------------------------------------------------------------------

void TMainForm::startLoading() {
    LoadingAni->show();
    // A message of an earlier cycle stays on top until this one has read its answer.
    LoadingAni->stackUnder(MessagePanel);
    updateLoadingAnimation();
}

void TMainForm::stopLoading() {
    LoadingAni->hide();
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
