#pragma once

#include <QWidget>

namespace quenwick {

// Filled by its own change; exists from start-up on so the other windows can reach it.
class TBaloonBackForm : public QWidget {
    Q_OBJECT
public:
    TBaloonBackForm();
};

} // namespace quenwick
