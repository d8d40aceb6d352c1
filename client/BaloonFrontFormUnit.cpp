/*
 * Assigns this form's object name and window title on construction.
 */
#include "BaloonFrontFormUnit.h"

namespace quenwick {

TBaloonFrontForm::TBaloonFrontForm() {
    setObjectName(QStringLiteral("BaloonFrontForm"));
    setWindowTitle(QStringLiteral(""));
}

} // namespace quenwick
