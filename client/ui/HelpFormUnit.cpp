#include "HelpFormUnit.h"

#include "Forms.h"

namespace quenwick {

THelpForm::THelpForm() {
    forms().HelpForm = this;
    setObjectName(QStringLiteral("HelpForm"));
    setWindowTitle(QStringLiteral("Zarnell Quenwick Help"));
}

} // namespace quenwick
