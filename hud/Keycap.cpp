#include "hud/Keycap.h"

#include <QFontMetricsF>
#include <QPainter>

#include "hud/Shapes.h"
#include "hud/Theme.h"

namespace drav {

namespace {

constexpr double horizontalPadding = 8;
constexpr double verticalPadding = 3;
constexpr double cornerRadius = 6;
constexpr double borderWidth = 0.5;

QFont keycapFont() {
    return themeFont(10, QFont::DemiBold);
}

QColor primaryAt(float opacity) {
    QColor color = primaryForeground();
    color.setAlphaF(opacity);
    return color;
}

}  // namespace

Keycap::Keycap(const std::string& label) : label_(QString::fromStdString(label)) {
    const QFontMetricsF metrics(keycapFont());
    textSize_ = QSizeF(metrics.horizontalAdvance(label_), metrics.height());
    size_ =
        QSizeF(textSize_.width() + 2 * horizontalPadding, textSize_.height() + 2 * verticalPadding);
}

void Keycap::paint(QPainter& painter, QPointF topLeft) const {
    const QRectF key(topLeft, size_);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(primaryAt(0.08f));
    painter.drawPath(roundedRectPath(key, cornerRadius));
    painter.setPen(QPen(primaryAt(0.18f), borderWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(
        roundedRectPath(insetForInnerStroke(key, borderWidth), cornerRadius - borderWidth / 2));
    painter.setFont(keycapFont());
    painter.setPen(primaryForeground());
    painter.drawText(QRectF(key.left() + horizontalPadding, key.top() + verticalPadding,
                            textSize_.width() + 1, textSize_.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label_);
    painter.restore();
}

}  // namespace drav
