/*
 * Paints a green spiral with a white dot at its centre, scaled about the item's centre by the
 * pulse factor. setPulse stores the factor and asks for a repaint. paint rebuilds the path from
 * the current width and height on every call, so a resize needs no step of its own.
 */
#include "controller/ui/assistant/QuibSpiralItem.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QLinearGradient>
#include <QPainter>

namespace dovrel::controller {

QuibSpiralItem::QuibSpiralItem(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void QuibSpiralItem::setPulse(qreal scale) {
    // An equal value emits nothing and schedules no repaint, so setting the same pulse again costs
    // nothing.
    if (scale == pulse_) return;
    pulse_ = scale;
    emit pulseChanged();
    update();
}

// The path runs outward from the centre in 140 straight segments. Its radius grows linearly to
// 0.42 of the shorter side while the angle reaches 2.7 turns. For a 100×80 item, r = 33.6, so the
// last point lies 33.6 from the centre.
QPainterPath QuibSpiralItem::spiral(qreal w, qreal h) {
    const QPointF c(w / 2, h / 2);
    const qreal r = 0.42 * std::min(w, h);
    QPainterPath path(c);
    for (int i = 1; i <= 140; ++i) {
        const qreal t = i / 140.0;
        const qreal d = r * t;
        const qreal a = t * 2.7 * 2 * std::numbers::pi;
        path.lineTo(c.x() + d * std::cos(a), c.y() + d * std::sin(a));
    }
    return path;
}

void QuibSpiralItem::paint(QPainter* painter) {
    const qreal w = width(), h = height();
    // An empty or negative size would give a degenerate path, so nothing is drawn.
    if (w <= 0 || h <= 0) return;
    painter->setRenderHint(QPainter::Antialiasing);
    // The translate, scale, translate sequence scales about the item's centre rather than its
    // top-left corner, so the spiral swells in place.
    painter->translate(w / 2, h / 2);
    painter->scale(pulse_, pulse_);
    painter->translate(-w / 2, -h / 2);

    // The program's own greens: its accent, its "good" and a pale mint that reads on the dark glass.
    QLinearGradient gradient(0, 0, w, h);
    gradient.setColorAt(0.0, QColor::fromRgbF(0.063f, 0.725f, 0.506f));
    gradient.setColorAt(0.5, QColor::fromRgbF(0.20f, 0.83f, 0.60f));
    gradient.setColorAt(1.0, QColor::fromRgbF(0.72f, 0.96f, 0.86f));
    QPen pen(QBrush(gradient), lineWidth(w), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(spiral(w, h));

    // This uses the same radius as spiral(), so the dot keeps its proportion: 0.17·r, about 5.7
    // for a 100×80 item.
    const qreal r = 0.42 * std::min(w, h);
    painter->setPen(Qt::NoPen);
    painter->setBrush(Qt::white);
    painter->drawEllipse(QPointF(w / 2, h / 2), 0.17 * r, 0.17 * r);
}

} // namespace dovrel::controller
