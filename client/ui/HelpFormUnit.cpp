/*
 * Shows the program's local help pages in an embedded browser, with links to the web site and a
 * Close button beneath. Each show that the program itself asks for loads the start page anew and
 * drops the browsing history. Clicked links are sorted by their resolved address: local files open
 * in the embedded browser, everything else goes through Desktop, as do the two links below it.
 */
#include "client/ui/HelpFormUnit.h"

#include "client/core/LiveSettings.h"
#include "client/core/Texts.h"
#include "client/ui/Desktop.h"
#include "client/ui/Forms.h"
#include "common/ProgramFolder.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace quenwick {

THelpForm::THelpForm(const LiveSettings& settings) : settings_(settings) {
    // Needed by the end of construction: create() in Forms.cpp records objectName() as soon as the
    // window is built.
    setObjectName(QStringLiteral("HelpForm"));
    setWindowTitle(texts::helpCaption());
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);

    HelpBox = new QGroupBox(QString::fromUtf8(texts::helpBox), this);
    BrowserPanel = new QWidget(HelpBox);
    HelpWin = new QTextBrowser(BrowserPanel);
    HelpWin->setObjectName(QStringLiteral("HelpWin"));
    HelpWin->setAccessibleName(QStringLiteral("Help"));
    // Pages of the help folder open here; web pages in the user's browser, through the desktop.
    HelpWin->setOpenLinks(false);
    connect(HelpWin, &QTextBrowser::anchorClicked, this, &THelpForm::HelpWinAnchorClick);
    auto* panelLayout = new QVBoxLayout(BrowserPanel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(HelpWin);

    HomePageLink = new ClickableLabel(QString::fromUtf8(texts::homePageLink), HelpBox, true);
    HomePageLink->setObjectName(QStringLiteral("HomePageLink"));
    connect(HomePageLink, &ClickableLabel::clicked, this, &THelpForm::HomePageLinkClick);
    ContactLink = new ClickableLabel(QString::fromUtf8(texts::contactLink), HelpBox, true);
    ContactLink->setObjectName(QStringLiteral("ContactLink"));
    connect(ContactLink, &ClickableLabel::clicked, this, &THelpForm::ContactLinkClick);

    // The browser grows with the window; the links stay at the bottom left.
    auto* boxLayout = new QVBoxLayout(HelpBox);
    boxLayout->setContentsMargins(18, 10, 18, 10);
    boxLayout->addWidget(BrowserPanel, 1);
    auto* links = new QHBoxLayout;
    links->setSpacing(24);
    links->addWidget(HomePageLink);
    links->addWidget(ContactLink);
    links->addStretch(1);
    boxLayout->addLayout(links);

    CloseBtn = new QPushButton(QString::fromUtf8(texts::closeButton), this);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    // Enter presses Close from elsewhere in the dialog, but a focused link label accepts the key
    // itself and emits clicked() instead.
    CloseBtn->setDefault(true);
    CloseBtn->setMinimumSize(75, 25);
    connect(CloseBtn, &QPushButton::clicked, this, &THelpForm::CloseBtnClick);

    // Close stays at the bottom right.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(HelpBox, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(CloseBtn);
    layout->addLayout(buttons);

    // Each call places its second widget right after the first, so the pairs must be chained in
    // this order: browser, home page, contact, Close.
    setTabOrder(HelpWin, HomePageLink);
    setTabOrder(HomePageLink, ContactLink);
    setTabOrder(ContactLink, CloseBtn);
    resize(605, 420);
}

// A file URL, which the browser keeps as its source; relative links resolved against it therefore
// stay local in HelpWinAnchorClick().
QUrl THelpForm::helpPageUrl() {
    return QUrl::fromLocalFile(programFile(QString::fromUtf8(texts::helpPage)));
}

void THelpForm::FormShow() {
    const QUrl page = helpPageUrl();
    // The browser skips a load of the address it shows already; the page is read anew anyway.
    if (HelpWin->source() == page)
        HelpWin->reload();
    else
        HelpWin->setSource(page);
    // Pages visited during an earlier showing can't be reached with Back once the start page is
    // loaded again.
    HelpWin->clearHistory();
}

void THelpForm::HomePageLinkClick() {
    Desktop::instance().openUrl(QUrl(settings_.serviceAddresses().siteBase));
}

// The path is appended to the base as it stands; no slash is added between them.
void THelpForm::ContactLinkClick() {
    Desktop::instance().openUrl(
        QUrl(settings_.serviceAddresses().siteBase + QLatin1String(texts::contactPath)));
}

// Hides the window without deleting it; the next show goes through showEvent() and loads the start
// page again.
void THelpForm::CloseBtnClick() {
    close();
}

void THelpForm::showEvent(QShowEvent* event) {
    // A window brought back by the window system (from minimized) keeps its page.
    if (!event->spontaneous())
        FormShow();
    QDialog::showEvent(event);
}

// QDialog would take a bare Escape as a rejection and hide the window, so it is accepted before
// the base class sees it. Escape with a modifier, and other keys, still go to QDialog.
void THelpForm::keyPressEvent(QKeyEvent* event) {
    // Escape does nothing here; Close closes.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier)
        return event->accept();
    QDialog::keyPressEvent(event);
}

void THelpForm::HelpWinAnchorClick(const QUrl& link) {
    const QUrl target = HelpWin->source().resolved(link);
    if (target.isLocalFile())
        HelpWin->setSource(target);
    else
        Desktop::instance().openUrl(target);
}

} // namespace quenwick
