/*
 * Gives the form its Qt object name and window title.
 */
#include "BaloonBackFormUnit.h"

namespace quenwick {

TBaloonBackForm::TBaloonBackForm() {
    setObjectName(QStringLiteral("BaloonBackForm"));
    setWindowTitle(QStringLiteral(""));
}

} // namespace quenwick
