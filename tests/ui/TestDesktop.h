#pragma once

#include "Desktop.h"

#include <QStringList>
#include <QUrl>
#include <functional>

namespace quenwick::test {

// Answers what the windows ask of the desktop and records it.
class TestDesktop : public Desktop {
public:
    TestDesktop() { Desktop::install(this); }
    ~TestDesktop() override { Desktop::install(nullptr); }

    void showMessage(QWidget*, const QString& text) override { messages << text; }
    void showError(QWidget*, const QString& text) override {
        errors << text;
        // What the user does while the box is up.
        if (whileErrorShown)
            whileErrorShown();
    }
    bool ask(QWidget*, const QString& text) override {
        questions << text;
        return answer;
    }
    void openUrl(const QUrl& url) override { urls << url; }
    bool startProgram(const QString& program, const QStringList&) override {
        programs << program;
        return true;
    }
    int runModal(QDialog*) override {
        ++modals;
        return 0;
    }

    QStringList messages, errors, questions, programs;
    QList<QUrl> urls;
    bool answer = false;
    int modals = 0;
    std::function<void()> whileErrorShown;
};

} // namespace quenwick::test
