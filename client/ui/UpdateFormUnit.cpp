#include "UpdateFormUnit.h"

#include "Forms.h"

namespace quenwick {

TUpdateForm::TUpdateForm() {
    forms().UpdateForm = this;
    setObjectName(QStringLiteral("UpdateForm"));
    setWindowTitle(QStringLiteral("Zarnell Quenwick Update"));
}

} // namespace quenwick
