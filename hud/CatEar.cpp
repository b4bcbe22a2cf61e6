/*
 * Fills one triangle with the pen off, so no stroke widens the ear beyond its box.
 * CatPill::shape() builds its outline from the same trianglePath, which keeps the two in step.
 */
#include "hud/CatEar.h"

#include <QPainter>

#include "hud/HudGeometry.h"

namespace drav {

QPainterPath trianglePath(const QRectF& rect) {
    QPainterPath path(QPointF(rect.center().x(), rect.top()));
    path.lineTo(rect.bottomRight());
    path.lineTo(rect.bottomLeft());
    path.closeSubpath();
    return path;
}

void CatEar::paint(QPainter& painter, QPointF topLeft) const {
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_);
    painter.drawPath(trianglePath(QRectF(topLeft, QSizeF(hud::earWidth, hud::earHeight))));
    painter.restore();
}

}  // namespace drav
