#include "client/ui/AccessibleWindows.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>
#include <utility>

namespace quenwick {

namespace {

QAccessibleInterface* windowInterface(const QString& className, QObject* object) {
    if (className != QLatin1String("quenwick::TMainForm") &&
        className != QLatin1String("quenwick::TUpdateForm"))
        return nullptr;
    auto* widget = qobject_cast<QWidget*>(object);
    // The name is the window's caption, as for any window.
    return widget && widget->isWindow() ? new QAccessibleWidget(widget, QAccessible::Window) : nullptr;
}

} // namespace

void installAccessibleWindows() {
    static bool installed = false;
    if (std::exchange(installed, true))
        return;
    QAccessible::installFactory(windowInterface);
}

} // namespace quenwick
