#pragma once

#include "client/ui/ClickableLabel.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace quenwick {

// The about box: the maker, the product and its version. Shown modal; Escape or Close ends it.
class TAboutForm : public QDialog {
    Q_OBJECT
public:
    TAboutForm();

    // The maker's web site name: the default site's host without "www.".
    static QString siteName();

    QLabel* Image1 = nullptr;
    ClickableLabel* Line1Label = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QPushButton* CloseBtn = nullptr;

public slots:
    void CloseBtnClick();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void FormKeyDown(QKeyEvent* event);
};

} // namespace quenwick
