#include "Desktop.h"

#include "Texts.h"

#include <QDesktopServices>
#include <QDialog>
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
    QMessageBox::information(parent, QString::fromUtf8(texts::applicationTitle), text);
}

void RealDesktop::showError(QWidget* parent, const QString& text) {
    QMessageBox::critical(parent, QString::fromUtf8(texts::applicationTitle), text);
}

bool RealDesktop::ask(QWidget* parent, const QString& text) {
    return QMessageBox::question(parent, QString::fromUtf8(texts::applicationTitle), text) ==
           QMessageBox::Yes;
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

} // namespace quenwick
