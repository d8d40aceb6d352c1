/*
 * Offers a new version in a small fixed-size window and acts on the user's choice. showOffer puts
 * the version into its label, lays out the headline, centres the window and brings it up. The
 * download button reads the version back from that label, starts the updater and closes the
 * program, or only shows a message when the program folder is not the user's own. Cancel and
 * Escape merely hide the form, so it can be shown again.
 */
#include "client/ui/UpdateFormUnit.h"

#include "client/core/LiveSettings.h"
#include "client/core/PlatformTexts.h"
#include "client/core/Texts.h"
#include "client/ui/ApplicationForm.h"
#include "client/ui/Desktop.h"
#include "client/ui/Forms.h"
#include "common/ProgramFolder.h"
#include "common/ProgramNames.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStackedWidget>

namespace quenwick {

TUpdateForm::TUpdateForm(const LiveSettings& settings) : settings_(settings) {
    setObjectName(QStringLiteral("UpdateForm"));
    setWindowTitle(QString::fromUtf8(texts::updateCaption));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(406, 128);
    QFont small = font();
    small.setPointSize(8);
    setFont(small);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);

    UPC = new QStackedWidget(this);
    // Takes the form's size once, so the fixed size has to be set before this; no layout resizes
    // the pages later.
    UPC->setGeometry(rect());
    auto* p1 = new QWidget(UPC);
    UPC->addWidget(p1);

    productLabel = new QLabel(
        QStringLiteral("Zarnell Quenwick for ") + QLatin1String(texts::platformName) + QLatin1Char(' '), p1);
    productLabel->move(24, 16);
    verLabel = new QLabel(QStringLiteral("1.0"), p1);
    // The version comes from the service: its words are shown, never read as markup.
    verLabel->setTextFormat(Qt::PlainText);
    // Copied from the label, so the bold font keeps the 8-point size inherited from the form.
    QFont bold = verLabel->font();
    bold.setBold(true);
    verLabel->setFont(bold);
    available = new QLabel(QStringLiteral("is available"), p1);
    MoreInfoLabel = new ClickableLabel(QStringLiteral("More info..."), p1, true);
    MoreInfoLabel->move(24, 35);
    connect(MoreInfoLabel, &ClickableLabel::clicked, this, &TUpdateForm::MoreInfoLabelClick);
    DownloadBtn = new QPushButton(QStringLiteral("Download and install"), p1);
    DownloadBtn->setGeometry(24, 67, 145, 25);
    DownloadBtn->setDefault(true);
    CloseBtn = new QPushButton(QStringLiteral("Cancel"), p1);
    CloseBtn->setGeometry(296, 67, 75, 25);
    connect(DownloadBtn, &QPushButton::clicked, this, &TUpdateForm::DownloadBtnClick);
    connect(CloseBtn, &QPushButton::clicked, this, &TUpdateForm::CloseBtnClick);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &TUpdateForm::CloseBtnClick);
    for (QWidget* w : {static_cast<QWidget*>(DownloadBtn), static_cast<QWidget*>(CloseBtn)})
        w->setAccessibleName(static_cast<QPushButton*>(w)->text());
}

// Measured when shown, not when made: the bold version's font is then loaded only by a run that
// offers one.
void TUpdateForm::placeWords() {
    // The version text may be longer than the design's: the words after it follow it.
    productLabel->adjustSize();
    // The widths read below are right only after each label is fitted to its current text.
    verLabel->adjustSize();
    available->adjustSize();
    // The design positions 235 and 263 are minimums. A product label 230 wide at x 24 ends at 254,
    // so the version moves there; if that is 40 wide, the last words start at 254 + 40 + 4 = 298.
    verLabel->move(std::max(235, productLabel->x() + productLabel->width()), 16);
    available->move(std::max(263, verLabel->x() + verLabel->width() + 4), 16);
}

void TUpdateForm::showOffer(const QString& version) {
    verLabel->setText(version);
    // Runs after the text is set, as the positions depend on the version's width.
    placeWords();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    bringToFront(this);
}

QStringList TUpdateForm::updaterArguments(const QString& version) {
    return QProcess::splitCommand(version);
}

void TUpdateForm::showEvent(QShowEvent* event) {
    placeWords();
    QWidget::showEvent(event);
    UPC->setCurrentIndex(0);
    // Each showing starts on the download button, even if the keyboard was last on Cancel.
    DownloadBtn->setFocus();
}

void TUpdateForm::DownloadBtnClick() {
    if (!programFolderIsUsersOwn()) {
        // The offer stays, for the news; the package manager brings the version.
        Desktop::instance().showMessage(this, QString::fromUtf8(updatedBySystem));
        // Returns before the updater starts, so the program keeps running.
        return;
    }
    // Started without a shell; whether it started or not, this program ends.
    Desktop::instance().startProgram(programFile(updaterProgramName()), updaterArguments(verLabel->text()));
    forms().ApplicationFrm->close();
}

void TUpdateForm::CloseBtnClick() {
    hide();
}

void TUpdateForm::MoreInfoLabelClick() {
    Desktop::instance().openUrl(
        QUrl(settings_.serviceAddresses().siteBase + QString::fromUtf8(texts::releaseNotesPath)));
}

} // namespace quenwick
