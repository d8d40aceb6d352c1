/*
 * Makes the translucent frame window and the mask that rounds a window's top-left corner.
 * FormCreate runs once, from the constructor, and fixes size, colour, mask and starting opacity.
 * Later opacity changes go through setAlphaBlendValue, which keeps the clamped value for reading
 * back and passes it on as a fraction of 1.
 */
#include "client/ui/BaloonBackFormUnit.h"

#include "client/ui/Forms.h"
#include "client/ui/NotificationWindow.h"

#include <QPalette>
#include <algorithm>

namespace quenwick {

QRegion roundedTopLeftMask(QSize size, std::span<const int> cutPerRow) {
    QRegion region(0, 0, size.width(), size.height());
    int row = 0;
    // With TopLeftCorner, row 0 loses pixels 0 to 8 and row 1 pixels 0 to 5; the closing 0 cuts
    // nothing.
    for (int cut : cutPerRow) {
        if (cut > 0)
            region -= QRegion(0, row, cut, 1);
        ++row;
    }
    return region;
}

TBaloonBackForm::TBaloonBackForm()
    : QWidget(nullptr,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus) {
    setObjectName(QStringLiteral("BaloonBackForm"));
    setWindowTitle(QStringLiteral(""));
    FormCreate();
}

void TBaloonBackForm::FormCreate() {
    setAttribute(Qt::WA_ShowWithoutActivating);
    // A notification closing must never end the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFixedSize(Width, Height);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(0, 0, 128));
    setPalette(p);
    setAutoFillBackground(true);
    setMask(roundedTopLeftMask(size(), TopLeftCorner));
    setAlphaBlendValue(100);
}

void TBaloonBackForm::setAlphaBlendValue(int alpha) {
    alpha_ = std::clamp(alpha, 0, 255);
    platform::setNotificationOpacity(this, alpha_ / 255.0);
}

} // namespace quenwick

namespace quenwick {

void TBaloonBackForm::showEvent(QShowEvent* event) {
    // Before the window is mapped: the window manager reads its kind then.
    platform::markAsNotification(this);
    QWidget::showEvent(event);
}

} // namespace quenwick
