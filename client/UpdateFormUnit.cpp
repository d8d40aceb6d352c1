/*
 * Sets the object name and title of the update window.
 */
#include "UpdateFormUnit.h"

namespace quenwick {

TUpdateForm::TUpdateForm() {
    setObjectName(QStringLiteral("UpdateForm"));
    setWindowTitle(QStringLiteral("Zarnell Quenwick Update"));
}

} // namespace quenwick
