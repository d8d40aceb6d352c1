#pragma once

#include "client/ui/ClickableLabel.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace quenwick {

class LiveSettings;

// The update offer: names the new version and starts the updater, which ends this program.
class TUpdateForm : public QWidget {
    Q_OBJECT
public:
    explicit TUpdateForm(const LiveSettings& settings);

    // Shows the offer of `version` (not modal).
    void showOffer(const QString& version);

    // The updater's command line for the offered version, split as a shell splits words:
    // "1.2 beta" gives 1.2 and beta.
    static QStringList updaterArguments(const QString& version);

    QStackedWidget* UPC = nullptr;
    QLabel* productLabel = nullptr;
    QLabel* verLabel = nullptr;
    QLabel* available = nullptr;
    ClickableLabel* MoreInfoLabel = nullptr;
    QPushButton* DownloadBtn = nullptr;
    QPushButton* CloseBtn = nullptr;

public slots:
    void DownloadBtnClick();
    void CloseBtnClick();
    void MoreInfoLabelClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void placeWords();
    const LiveSettings& settings_;
};

} // namespace quenwick
