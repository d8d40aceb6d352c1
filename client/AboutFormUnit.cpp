/*
 * Sets the object name and window title of the form.
 */
#include "AboutFormUnit.h"

namespace quenwick {

TAboutForm::TAboutForm() {
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("About Zarnell Quenwick"));
}

} // namespace quenwick
