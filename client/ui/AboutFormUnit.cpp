/*
 * Builds a fixed-size modal box in the constructor, its child widgets placed by hand in pixels and
 * owned by the form. The clickable line shows the host of the same base address that a click
 * opens, so the text follows the target when that address changes. Key presses go through
 * FormKeyDown first, and only those it leaves unaccepted reach QDialog.
 */
#include "client/ui/AboutFormUnit.h"

#include "client/core/Texts.h"
#include "client/ui/Desktop.h"
#include "client/ui/Forms.h"
#include "client/ui/Pictures.h"
#include "common/ServiceAddresses.h"

#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

namespace quenwick {

TAboutForm::TAboutForm() {
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QString::fromUtf8(texts::aboutCaption));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);
    setFixedSize(297, 145);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    // Set together with the white background: a dark theme's light text would be unreadable on it.
    white.setColor(QPalette::WindowText, Qt::black);
    setPalette(white);

    Image1 = new QLabel(this);
    Image1->setGeometry(24, 31, 33, 33);
    Image1->setPixmap(pictures::appPicture().pixmap(QSize(33, 33)));
    Image1->setAccessibleName(QString::fromUtf8(texts::applicationTitle));

    // The site's name leads to the site, for the mouse, the keyboard and a screen reader alike.
    Line1Label = new ClickableLabel(siteName(), this);
    connect(Line1Label, &ClickableLabel::clicked, this,
            [] { Desktop::instance().openUrl(QUrl(QString::fromUtf8(defaultSiteBase))); });
    QFont large = Line1Label->font();
    large.setPixelSize(19);
    Line1Label->setFont(large);
    Line1Label->setGeometry(79, 31, 153, 23);
    // adjustSize() fits the label to its text but respects this minimum: a short name keeps 153
    // pixels, a longer one widens the label.
    Line1Label->setMinimumWidth(153);
    Line1Label->adjustSize();

    Label1 = new QLabel(QString::fromUtf8(texts::productName), this);
    Label1->move(79, 60);
    Label1->adjustSize();
    Label2 = new QLabel(texts::versionLabel(), this);
    Label2->move(79, 79);
    Label2->adjustSize();

    CloseBtn = new QPushButton(QString::fromUtf8(texts::closeButton), this);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    CloseBtn->setGeometry(214, 109, 75, 25);
    CloseBtn->setDefault(true);
    CloseBtn->setFocus();
    connect(CloseBtn, &QPushButton::clicked, this, &TAboutForm::CloseBtnClick);
}

QString TAboutForm::siteName() {
    QString host = QUrl(QString::fromUtf8(defaultSiteBase)).host();
    if (host.startsWith(QLatin1String("www.")))
        host.remove(0, 4);
    return host;
}

void TAboutForm::CloseBtnClick() {
    close();
}

void TAboutForm::keyPressEvent(QKeyEvent* event) {
    FormKeyDown(event);
    if (!event->isAccepted())
        QDialog::keyPressEvent(event);
}

void TAboutForm::FormKeyDown(QKeyEvent* event) {
    // Key events arrive accepted. Without this reset keyPressEvent would take every key for
    // handled, and Enter would no longer reach QDialog, which presses the default button.
    event->ignore();
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        close();
    }
}

} // namespace quenwick
