/*
 * Paints a percentage bar; a changed value schedules a repaint, an unchanged one costs nothing.
 */
#include "updater/ui/Gauge.h"

#include <QPainter>
#include <algorithm>

namespace quenwick::update {

Gauge::Gauge(QWidget* parent) : QWidget(parent) {
    // Qt no longer clears the background, so paintEvent must cover the whole rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void Gauge::setProgress(int percent) {
    percent = std::clamp(percent, 0, 100);
    if (percent == progress_)
        return;
    progress_ = percent;
    update();
}

void Gauge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    const QRect inside = rect().adjusted(1, 1, -1, -1);
    painter.fillRect(rect(), Qt::white);
    QRect filled = inside;
    // Integer division rounds down: 335 pixels wide leaves 333 inside, and 50% fills 166.
    filled.setWidth(inside.width() * progress_ / 100);
    painter.fillRect(filled, fillColor);
    painter.setPen(Qt::black);
    painter.drawRect(frame);
    painter.drawText(inside, Qt::AlignCenter, QString::number(progress_) + u'%');
}

} // namespace quenwick::update
