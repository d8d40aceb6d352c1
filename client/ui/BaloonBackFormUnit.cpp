#include "BaloonBackFormUnit.h"

#include "Forms.h"

namespace quenwick {

TBaloonBackForm::TBaloonBackForm() {
    forms().BaloonBackForm = this;
    setObjectName(QStringLiteral("BaloonBackForm"));
    setWindowTitle(QStringLiteral(""));
}

} // namespace quenwick
