/*
 * Measures a label once and draws it as a rounded key, with the same padding in size() and
 * paint(), so an owner can reserve the space before painting.
 */
#include "hud/Keycap.h"

#include <QFontMetricsF>
#include <QPainter>

#include "hud/Shapes.h"
#include "hud/Theme.h"

namespace drav {

namespace {

constexpr double keycapHorizontalPadding = 8;
constexpr double keycapVerticalPadding = 3;
constexpr double keycapCornerRadius = 6;
constexpr double keycapBorderWidth = 0.5;

QFont keycapFont() {
    return themeFont(10, QFont::DemiBold);
}

QColor primaryAt(float opacity) {
    QColor color = primaryForeground();
    // Replaces the theme colour's alpha instead of scaling it.
    color.setAlphaF(opacity);
    return color;
}

}  // namespace

Keycap::Keycap(const std::string& label) : label_(QString::fromStdString(label)) {
    const QFontMetricsF metrics(keycapFont());
    textSize_ = QSizeF(metrics.horizontalAdvance(label_), metrics.height());
    // A text of 24 by 13 gives a key of 24 + 16 = 40 by 13 + 6 = 19.
    size_ =
        QSizeF(textSize_.width() + 2 * keycapHorizontalPadding, textSize_.height() + 2 * keycapVerticalPadding);
}

void Keycap::paint(QPainter& painter, QPointF topLeft) const {
    const QRectF key(topLeft, size_);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(primaryAt(0.08f));
    painter.drawPath(roundedRectPath(key, keycapCornerRadius));
    painter.setPen(QPen(primaryAt(0.18f), keycapBorderWidth));
    painter.setBrush(Qt::NoBrush);
    // The border runs on an inset path, so its radius shrinks by half the pen, 6 - 0.25 = 5.75, to
    // keep its corners parallel to those of the fill.
    painter.drawPath(
        roundedRectPath(insetForInnerStroke(key, keycapBorderWidth), keycapCornerRadius - keycapBorderWidth / 2));
    painter.setFont(keycapFont());
    painter.setPen(primaryForeground());
    painter.drawText(QRectF(key.left() + keycapHorizontalPadding, key.top() + keycapVerticalPadding,
                            textSize_.width() + 1, textSize_.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label_);
    painter.restore();
}

}  // namespace drav
