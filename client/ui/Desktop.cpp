#include "Desktop.h"

#include "Texts.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>

namespace quenwick {

namespace {
Desktop* installed = nullptr;
} // namespace

Desktop& Desktop::instance() {
    static RealDesktop real;
    return installed ? *installed : real;
}

void Desktop::install(Desktop* d) {
    installed = d;
}

void RealDesktop::showMessage(QWidget* parent, const QString& text) {
    // A plain message: no icon.
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(texts::applicationTitle), text, QMessageBox::Ok,
                    parent);
    box.exec();
}

void RealDesktop::showError(QWidget* parent, const QString& text) {
    QMessageBox::critical(parent, QString::fromUtf8(texts::applicationTitle), text);
}

bool RealDesktop::ask(QWidget* parent, const QString& text) {
    return QMessageBox::question(parent, QString::fromUtf8(texts::applicationTitle), text) ==
           QMessageBox::Yes;
}

bool RealDesktop::confirm(QWidget* parent, const QString& text, Buttons buttons) {
    const bool okCancel = buttons == Buttons::OkCancel;
    const QMessageBox::StandardButton yes = okCancel ? QMessageBox::Ok : QMessageBox::Yes;
    const QMessageBox::StandardButton no = okCancel ? QMessageBox::Cancel : QMessageBox::No;
    return QMessageBox::question(parent, QString::fromUtf8(texts::confirmCaption), text, yes | no, yes) ==
           yes;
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
