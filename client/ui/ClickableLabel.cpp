#include "client/ui/ClickableLabel.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <utility>

namespace quenwick {

ClickableLabel::ClickableLabel(const QString& text, QWidget* parent, bool underlined) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    // A palette and a font, not a style sheet: one style sheet at start loads the whole machinery
    // of style sheets for every window.
    QPalette blue = palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    setPalette(blue);
    if (underlined) {
        QFont line = font();
        line.setUnderline(true);
        setFont(line);
    }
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

void ClickableLabel::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    if (!hasFocus())
        return;
    QStylePainter painter(this);
    QStyleOptionFocusRect mark;
    // The style draws it once the keyboard has moved the focus, as it does a button's.
    mark.initFrom(this);
    mark.backgroundColor = palette().color(backgroundRole());
    // Around the words, not the whole width a layout may have given the label.
    const int flags = int(alignment()) | (wordWrap() ? int(Qt::TextWordWrap) : 0);
    const QRect words = style()->itemTextRect(fontMetrics(), contentsRect(), flags, isEnabled(), text());
    mark.rect = words.adjusted(-2, -1, 2, 1).intersected(rect());
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, mark);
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
