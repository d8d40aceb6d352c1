#include "client/ui/ClickableLabel.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <utility>

namespace quenwick {

ClickableLabel::ClickableLabel(const QString& text, QWidget* parent, bool underlined) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    setStyleSheet(underlined ? QStringLiteral("color: blue; text-decoration: underline")
                             : QStringLiteral("color: blue"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(text);
}

void ClickableLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        pressed_ = rect().contains(event->position().toPoint());
    event->accept();
}

void ClickableLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && std::exchange(pressed_, false) &&
        rect().contains(event->position().toPoint()))
        emit clicked();
    event->accept();
}

void ClickableLabel::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
        event->accept();
        emit clicked();
        return;
    }
    QLabel::keyPressEvent(event);
}

void bringToFront(QWidget* window) {
    // show() alone leaves a minimized window on the task bar.
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace quenwick
