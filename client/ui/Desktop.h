#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QUrl>

class QDialog;
class QWidget;

namespace quenwick {

// Everything the windows ask of the desktop that a test must answer or observe: message boxes,
// the browser. The real one is installed by default; tests install their own.
class Desktop {
public:
    virtual ~Desktop() = default;

    // A plain message box with the application title as caption.
    virtual void showMessage(QWidget* parent, const QString& text) = 0;
    // The standard error box of the user-interface loop.
    virtual void showError(QWidget* parent, const QString& text) = 0;
    // Yes/No question; true for Yes.
    virtual bool ask(QWidget* parent, const QString& text) = 0;
    // The standard confirmation box (its own caption, a question mark) with the given buttons;
    // true for Yes or OK.
    enum class Buttons { YesNo, OkCancel };
    virtual bool confirm(QWidget* parent, const QString& text, Buttons buttons) = 0;
    // Opens a web page in the user's browser; the result is not checked.
    virtual void openUrl(const QUrl& url) = 0;
    // Starts a program without a shell; false when it could not be started.
    virtual bool startProgram(const QString& program, const QStringList& arguments) = 0;
    // Runs a modal dialog to its end; gives its result.
    virtual int runModal(QDialog* dialog) = 0;
    // The file-open dialog: the chosen file's full path, or an empty text when the user cancels.
    // filter in Qt's form, e.g. "Sounds (*.mp3 *.wav)".
    virtual QString pickFile(QWidget* parent, const QString& caption, const QString& folder,
                             const QString& filter) = 0;

    static Desktop& instance();
    // Installs d (not owned) until another is installed; nullptr puts the real one back.
    static void install(Desktop* d);
};

class RealDesktop : public Desktop {
public:
    void showMessage(QWidget* parent, const QString& text) override;
    void showError(QWidget* parent, const QString& text) override;
    bool ask(QWidget* parent, const QString& text) override;
    bool confirm(QWidget* parent, const QString& text, Buttons buttons) override;
    void openUrl(const QUrl& url) override;
    bool startProgram(const QString& program, const QStringList& arguments) override;
    int runModal(QDialog* dialog) override;
    QString pickFile(QWidget* parent, const QString& caption, const QString& folder,
                     const QString& filter) override;
};

// Where a box of the given size goes to sit in the middle of the available area: the place of its
// top-left corner. One larger than the area starts at the area's top-left, so its title stays
// reachable.
QPoint centredOn(QSize box, const QRect& available);

// Runs f and shows any error it raises in the error box, as the user-interface loop would;
// true when f ran through.
template <class F> bool guarded(QWidget* parent, F&& f);

} // namespace quenwick

#include "common/Error.h"

#include <exception>

template <class F> bool quenwick::guarded(QWidget* parent, F&& f) {
    try {
        f();
        return true;
    } catch (const Error& e) {
        Desktop::instance().showError(parent, e.message());
    } catch (const std::exception& e) {
        Desktop::instance().showError(parent, QString::fromUtf8(e.what()));
    }
    return false;
}
