#include "AboutFormUnit.h"

#include "Forms.h"

namespace quenwick {

TAboutForm::TAboutForm() {
    forms().AboutForm = this;
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("About Zarnell Quenwick"));
}

} // namespace quenwick
