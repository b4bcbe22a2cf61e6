/*
 * Measures a short text once, when the badge is made, and later paints it beside a symbol on a
 * capsule of exactly that size. The constructor and paint both take their font from badgeFont, so
 * the measured width fits the drawn text. Neither the icon nor the text changes afterwards, so the
 * stored sizes stay valid.
 */
#include "hud/StatusBadge.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>

#include "hud/Shapes.h"
#include "hud/Symbols.h"
#include "hud/Theme.h"

namespace drav {

namespace {

constexpr double iconSize = 10;
constexpr double textSize = 11;
constexpr double spacing = 4;
constexpr double horizontalPadding = 8;
constexpr double verticalPadding = 4;

QFont badgeFont() {
    return themeFont(textSize, QFont::DemiBold);
}

}  // namespace

StatusBadge::StatusBadge(std::string icon, const std::string& text)
    : icon_(std::move(icon)), text_(QString::fromStdString(text)) {
    const QFontMetricsF metrics(badgeFont());
    textSize_ = QSizeF(metrics.horizontalAdvance(text_), metrics.height());
    // A text 60 wide and 14 high gives 16 + 10 + 4 + 60 = 90 by 8 + 14 = 22.
    size_ = QSizeF(2 * horizontalPadding + iconSize + spacing + textSize_.width(),
                   2 * verticalPadding + std::max(iconSize, textSize_.height()));
}

QPainterPath StatusBadge::shape(QPointF topLeft) const {
    return capsulePath(QRectF(topLeft, size_));
}

void StatusBadge::paint(QPainter& painter, QPointF topLeft) const {
    painter.save();
    QColor fill = systemOrange();
    fill.setAlphaF(0.92f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(shape(topLeft));

    const double middle = topLeft.y() + size_.height() / 2;
    const double iconX = topLeft.x() + horizontalPadding;
    drawSymbol(painter, icon_, QRectF(iconX, middle - iconSize / 2, iconSize, iconSize),
               primaryForeground());
    painter.setFont(badgeFont());
    painter.setPen(primaryForeground());
    // One unit wider than measured, as room for rounding; left alignment keeps the text from
    // shifting.
    const QRectF textRect(iconX + iconSize + spacing, middle - textSize_.height() / 2,
                          textSize_.width() + 1, textSize_.height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text_);
    painter.restore();
}

}  // namespace drav
