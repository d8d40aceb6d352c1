#pragma once

#include "client/ui/ClickableLabel.h"

#include <QDialog>
#include <QUrl>

class QGroupBox;
class QPushButton;
class QTextBrowser;

namespace quenwick {

class LiveSettings;

// The help window: the local help pages of the program folder and two links to the web site.
// Shown without waiting; each showing of the hidden window opens the start page anew.
class THelpForm : public QDialog {
    Q_OBJECT
public:
    explicit THelpForm(const LiveSettings& settings);

    // file:// address of tolvane.help/tolvane.help.html in the program folder.
    static QUrl helpPageUrl();

    QGroupBox* HelpBox = nullptr;
    QWidget* BrowserPanel = nullptr;
    QTextBrowser* HelpWin = nullptr;
    ClickableLabel* HomePageLink = nullptr;
    ClickableLabel* ContactLink = nullptr;
    QPushButton* CloseBtn = nullptr;

public slots:
    void FormShow();
    void HomePageLinkClick();
    void ContactLinkClick();
    void CloseBtnClick();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void HelpWinAnchorClick(const QUrl& link);

    const LiveSettings& settings_;
};

} // namespace quenwick
