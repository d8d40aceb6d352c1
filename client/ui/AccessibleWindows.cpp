#include "client/ui/AccessibleWindows.h"

#include "client/ui/ClickableLabel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QWidget>
#include <utility>

namespace quenwick {

namespace {

// A link: read by its words, followed by the reader's press action as by a click or Enter.
class LinkInterface : public QAccessibleWidget {
public:
    explicit LinkInterface(ClickableLabel* label) : QAccessibleWidget(label, QAccessible::Link) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return label()->text();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.linked = true;
        return s;
    }
    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name == pressAction())
            emit label()->clicked();
        else
            QAccessibleWidget::doAction(name);
    }

private:
    ClickableLabel* label() const { return static_cast<ClickableLabel*>(widget()); }
};

// The balloon: a notification whose name is what it says, so that a reader speaks it when it shows.
class BalloonInterface : public QAccessibleWidget {
public:
    explicit BalloonInterface(QWidget* balloon) : QAccessibleWidget(balloon, QAccessible::Notification) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            if (const auto* message = widget()->findChild<QLabel*>(QStringLiteral("Message")))
                return message->text();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* interfaceFor(const QString& className, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    if (className == QLatin1String("quenwick::ClickableLabel"))
        return new LinkInterface(static_cast<ClickableLabel*>(widget));
    if (className == QLatin1String("quenwick::TBaloonFrontForm"))
        return new BalloonInterface(widget);
    if (className != QLatin1String("quenwick::TMainForm") &&
        className != QLatin1String("quenwick::TUpdateForm"))
        return nullptr;
    // The name is the window's caption, as for any window.
    return widget->isWindow() ? new QAccessibleWidget(widget, QAccessible::Window) : nullptr;
}

} // namespace

void installAccessibleWindows() {
    static bool installed = false;
    if (std::exchange(installed, true))
        return;
    QAccessible::installFactory(interfaceFor);
}

} // namespace quenwick
