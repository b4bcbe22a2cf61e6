/*
 * Measures the resting face once and paints it as a faint capsule, a card or a blend of the two.
 * The constructor takes the text metrics and fixes the size; size(), shape() and paint() all work
 * from those stored numbers, so layout and drawing agree. Room for the card is decided at
 * construction, while paint() only receives how far the fade has come. Capsule and card are both
 * centred in the same area, so one fades into the other without moving.
 */
#include "hud/IdleHandle.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>

#include "hud/HudGeometry.h"
#include "hud/Shapes.h"
#include "hud/Symbols.h"
#include "hud/Theme.h"

namespace drav {

namespace {

constexpr double pawSize = 12;
constexpr double cardSpacing = 8;
constexpr double cardHorizontalPadding = 12;
constexpr double cardVerticalPadding = 6;

// Used for measuring and again for drawing; with different fonts in the two places the text would
// no longer fit its measured box.
QFont tipTitleFont() {
    return themeFont(11, QFont::DemiBold);
}
QFont lineFont() {
    return themeFont(9);
}

}  // namespace

IdleHandle::IdleHandle(std::int64_t wordsLastWeek, bool withCard, QColor material)
    : withCard_(withCard),
      material_(material),
      title_(QStringLiteral("Dravik")),
      line_(QString::number(wordsLastWeek) + QStringLiteral(" слов за неделю")) {
    const QFontMetricsF titleMetrics(tipTitleFont());
    const QFontMetricsF lineMetrics(lineFont());
    titleWidth_ = titleMetrics.horizontalAdvance(title_);
    titleHeight_ = titleMetrics.height();
    lineWidth_ = lineMetrics.horizontalAdvance(line_);
    lineHeight_ = lineMetrics.height();
    size_ = QSizeF(hud::handleWidth, hud::handleHeight);
    // cardSize() reads the four text metrics, so it must come after them. expandedTo() takes the
    // larger value in each dimension, so a short text cannot shrink the hit area.
    if (withCard_) size_ = size_.expandedTo(cardSize());
}

QSizeF IdleHandle::cardSize() const {
    const double textWidth = std::max(titleWidth_, lineWidth_);
    // With text 70 wide and line heights of 14 and 11, the card is 24 + 12 + 8 + 70 = 114 wide and
    // 12 + 25 = 37 high.
    return QSizeF(2 * cardHorizontalPadding + pawSize + cardSpacing + textWidth,
                  2 * cardVerticalPadding + std::max(pawSize, titleHeight_ + lineHeight_));
}

QPainterPath IdleHandle::shape(QPointF topLeft) const {
    // Without a card this is the whole hit area, much larger than the capsule that paint() draws.
    if (!withCard_) return capsulePath(QRectF(topLeft, size_));
    const QSizeF card = cardSize();
    return capsulePath(QRectF(
        topLeft + QPointF((size_.width() - card.width()) / 2, (size_.height() - card.height()) / 2),
        card));
}

void IdleHandle::paint(QPainter& painter, QPointF topLeft, double cardOpacity) const {
    // Without reserved room the opacity is ignored, and the clamp keeps 1 - card within 0 to 1. At
    // 0.25 the capsule is drawn at 0.75 and the card at 0.25; at either end only one is drawn.
    const double card = withCard_ ? std::clamp(cardOpacity, 0.0, 1.0) : 0.0;
    painter.save();
    if (card < 1) {
        QColor color = secondaryForeground();
        // Scales the theme colour's own alpha instead of replacing it: 0.5 would become 0.2.
        color.setAlphaF(color.alphaF() * 0.4f);
        painter.setOpacity(1 - card);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        const QRectF capsule(topLeft.x() + (size_.width() - hud::handleCapsuleWidth) / 2,
                             topLeft.y() + (size_.height() - hud::handleCapsuleHeight) / 2,
                             hud::handleCapsuleWidth, hud::handleCapsuleHeight);
        painter.drawPath(capsulePath(capsule));
    }
    if (card > 0) {
        painter.setOpacity(card);
        const QSizeF cardArea = cardSize();
        paintCard(painter, topLeft + QPointF((size_.width() - cardArea.width()) / 2,
                                             (size_.height() - cardArea.height()) / 2));
    }
    painter.restore();
}

void IdleHandle::paintCard(QPainter& painter, QPointF topLeft) const {
    const QRectF card(topLeft, cardSize());
    // The opacity set by paint() stays in force here, so the whole card fades together.
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(material_);
    painter.drawPath(capsulePath(card));
    QColor stroke = secondaryForeground();
    stroke.setAlphaF(stroke.alphaF() * 0.3f);
    painter.setPen(QPen(stroke, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(capsulePath(card));

    const double middle = card.center().y();
    const double pawX = card.left() + cardHorizontalPadding;
    drawSymbol(painter, "pawprint.fill", QRectF(pawX, middle - pawSize / 2, pawSize, pawSize),
               systemAccent());
    const double textX = pawX + pawSize + cardSpacing;
    // The two lines form one block centred on the same middle as the paw: 25 high in a card of 37,
    // it starts 6 below the top.
    const double textTop = middle - (titleHeight_ + lineHeight_) / 2;
    painter.setFont(tipTitleFont());
    painter.setPen(primaryForeground());
    // The extra unit of width leaves slack for rounding, so the last glyph is not clipped.
    painter.drawText(QRectF(textX, textTop, titleWidth_ + 1, titleHeight_),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title_);
    painter.setFont(lineFont());
    painter.setPen(secondaryForeground());
    painter.drawText(QRectF(textX, textTop + titleHeight_, lineWidth_ + 1, lineHeight_),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line_);
    painter.restore();
}

}  // namespace drav
