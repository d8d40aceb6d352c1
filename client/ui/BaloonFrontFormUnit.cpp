#include "BaloonFrontFormUnit.h"

#include "Forms.h"

namespace quenwick {

TBaloonFrontForm::TBaloonFrontForm() {
    forms().BaloonFrontForm = this;
    setObjectName(QStringLiteral("BaloonFrontForm"));
    setWindowTitle(QStringLiteral(""));
}

} // namespace quenwick
