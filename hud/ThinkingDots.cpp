/*
 * Paints three accent-coloured circles in a row, taking their opacity and height for the given
 * moment from thinkingDots().
 */
#include "hud/ThinkingDots.h"

#include <QPainter>

#include "hud/HudGeometry.h"

namespace drav {

QSizeF ThinkingDots::size() {
    return QSizeF(3 * hud::dotSize + 2 * hud::dotSpacing, hud::dotSize);
}

void ThinkingDots::paint(QPainter& painter, QPointF topLeft, double seconds) const {
    painter.save();
    painter.setPen(Qt::NoPen);
    const auto dots = thinkingDots(seconds);
    for (std::size_t i = 0; i < dots.size(); ++i) {
        QColor color = accent_;
        color.setAlphaF(static_cast<float>(dots[i].opacity));
        painter.setBrush(color);
        // Lift is subtracted because y grows downward; size() has no room for it, so a raised dot
        // leaves that box.
        painter.drawEllipse(
            QRectF(topLeft.x() + static_cast<double>(i) * (hud::dotSize + hud::dotSpacing),
                   topLeft.y() - dots[i].lift, hud::dotSize, hud::dotSize));
    }
    painter.restore();
}

}  // namespace drav
