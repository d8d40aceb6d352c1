#pragma once

#include <QDialog>

namespace quenwick {

// Filled by its own change; exists from start-up on so the other windows can reach it.
class TAboutForm : public QDialog {
    Q_OBJECT
public:
    TAboutForm();
};

} // namespace quenwick
