#include "client/ui/Desktop.h"

#include "client/core/Texts.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QShowEvent>
#include <algorithm>

namespace quenwick {

namespace {
Desktop* installed = nullptr;

// A box over a window the user sees opens over it, as Qt places it. One with nothing on screen
// to belong to (the first start's question, asked before any window is shown) opens in the middle
// of the primary screen: centred over a hidden window it would land wherever that window last was.
class PlacedBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override {
        // The box takes its final size here.
        QMessageBox::showEvent(event);
        if (parentWidget() || event->spontaneous())
            return;
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            move(centredOn(frameGeometry().size(), screen->availableGeometry()));
    }
};

// Texts in boxes often carry outside words (a value from settings.ini, a path, a server's error):
// they are shown as they are, never read as markup.
QMessageBox::StandardButton runBox(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                                   const QString& text, QMessageBox::StandardButtons buttons,
                                   QMessageBox::StandardButton preferred = QMessageBox::NoButton) {
    if (parent && !parent->window()->isVisible())
        parent = nullptr;
    PlacedBox box(icon, caption, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    if (preferred != QMessageBox::NoButton)
        box.setDefaultButton(preferred);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}
} // namespace

QPoint centredOn(QSize box, const QRect& available) {
    return {available.x() + std::max(0, (available.width() - box.width()) / 2),
            available.y() + std::max(0, (available.height() - box.height()) / 2)};
}

Desktop& Desktop::instance() {
    static RealDesktop real;
    return installed ? *installed : real;
}

void Desktop::install(Desktop* d) {
    installed = d;
}

void RealDesktop::showMessage(QWidget* parent, const QString& text) {
    // A plain message: no icon.
    runBox(parent, QMessageBox::NoIcon, QString::fromUtf8(texts::applicationTitle), text, QMessageBox::Ok);
}

void RealDesktop::showError(QWidget* parent, const QString& text) {
    runBox(parent, QMessageBox::Critical, QString::fromUtf8(texts::applicationTitle), text, QMessageBox::Ok);
}

bool RealDesktop::ask(QWidget* parent, const QString& text) {
    return runBox(parent, QMessageBox::Question, QString::fromUtf8(texts::applicationTitle), text,
                  QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

bool RealDesktop::confirm(QWidget* parent, const QString& text, Buttons buttons) {
    const bool okCancel = buttons == Buttons::OkCancel;
    const QMessageBox::StandardButton yes = okCancel ? QMessageBox::Ok : QMessageBox::Yes;
    const QMessageBox::StandardButton no = okCancel ? QMessageBox::Cancel : QMessageBox::No;
    return runBox(parent, QMessageBox::Question, QString::fromUtf8(texts::confirmCaption), text, yes | no,
                  yes) == yes;
}

void RealDesktop::openUrl(const QUrl& url) {
    QDesktopServices::openUrl(url);
}

bool RealDesktop::startProgram(const QString& program, const QStringList& arguments) {
    return QProcess::startDetached(program, arguments);
}

int RealDesktop::runModal(QDialog* dialog) {
    return dialog->exec();
}

QString RealDesktop::pickFile(QWidget* parent, const QString& caption, const QString& folder,
                              const QString& filter) {
    return QFileDialog::getOpenFileName(parent, caption, folder, filter);
}

} // namespace quenwick
