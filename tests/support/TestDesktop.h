#pragma once

#include "client/ui/Desktop.h"

#include <QStringList>
#include <QUrl>
#include <functional>

namespace quenwick::test {

// Answers what the windows ask of the desktop and records it.
class TestDesktop : public Desktop {
public:
    TestDesktop() { Desktop::install(this); }
    ~TestDesktop() override { Desktop::install(nullptr); }

    void showMessage(QWidget*, const QString& text) override {
        messages << text;
        shown << text;
    }
    void showError(QWidget*, const QString& text) override {
        errors << text;
        shown << text;
        // What the user does while the box is up.
        if (whileErrorShown)
            whileErrorShown();
    }
    bool ask(QWidget*, const QString& text) override {
        questions << text;
        shown << text;
        return nextAnswer();
    }
    bool confirm(QWidget*, const QString& text, Buttons b) override {
        questions << text;
        shown << text;
        buttons << b;
        // What happens while the box is up; an ended box answers as its No.
        if (whileConfirming) {
            whileConfirming();
            return false;
        }
        return nextAnswer();
    }
    bool nextAnswer() { return answers.isEmpty() ? answer : answers.takeFirst(); }
    void openUrl(const QUrl& url) override { urls << url; }
    bool startProgram(const QString& program, const QStringList&) override {
        programs << program;
        return true;
    }
    int runModal(QDialog*) override {
        ++modals;
        return 0;
    }
    QString pickFile(QWidget*, const QString& caption, const QString& folder,
                     const QString& filter) override {
        picks << Pick{caption, folder, filter};
        return pickedFiles.isEmpty() ? QString() : pickedFiles.takeFirst();
    }

    QStringList messages, errors, questions, programs;
    // Every box's text, messages, errors and questions alike, in the order shown.
    QStringList shown;
    QList<Buttons> buttons; // of each confirmation
    QList<QUrl> urls;
    bool answer = false;
    QList<bool> answers; // given in turn before `answer`
    int modals = 0;
    // Each file-open dialog asked for; the answers are pickedFiles in turn, then a cancel.
    struct Pick {
        QString caption, folder, filter;
    };
    QList<Pick> picks;
    QStringList pickedFiles;
    std::function<void()> whileErrorShown;
    std::function<void()> whileConfirming;
};

} // namespace quenwick::test
