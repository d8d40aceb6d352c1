/*
 * Names the help form for Qt and titles its window.
 */
#include "HelpFormUnit.h"

namespace quenwick {

THelpForm::THelpForm() {
    setObjectName(QStringLiteral("HelpForm"));
    setWindowTitle(QStringLiteral("Zarnell Quenwick Help"));
}

} // namespace quenwick
