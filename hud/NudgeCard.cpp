/*
 * Lays out a tip card once in the constructor and paints it from the stored measurements. The
 * order of the layout matters: the title row and the body's natural width give the column width,
 * that width wraps the body, the lines give the height, and the finished outline gives the stripe.
 * paint() works from back to front, from the shadow to the border. The shadow image sits in a
 * static cache shared by all cards, so painting must stay on one thread.
 */
#include "hud/NudgeCard.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>

#include "hud/Shapes.h"
#include "hud/Symbols.h"
#include "hud/Theme.h"

namespace drav {

namespace {

constexpr double stripeWidth = 3;
constexpr double cornerRadius = 14;
constexpr double borderWidth = 0.5;
constexpr double horizontalPadding = 14;
constexpr double verticalPadding = 12;
constexpr double contentSpacing = 12;
constexpr double badgeSize = 36;
constexpr double iconSize = 16;
constexpr double columnSpacing = 4;
constexpr double columnMaxWidth = 280;
constexpr double rowSpacing = 8;
constexpr double bodyLineSpacing = 2;
constexpr int bodyMaxLines = 3;

QFont titleFont() {
    return themeFont(13, QFont::DemiBold);
}
QFont bodyFont() {
    return themeFont(11.5);
}

QColor withAlpha(QColor color, float alpha) {
    color.setAlphaF(alpha);
    return color;
}

}  // namespace

NudgeCard::NudgeCard(const NudgeContent& content, QColor accent, QColor material)
    : content_(content),
      accent_(accent),
      material_(material),
      keycap_(content.hotkey),
      title_(QString::fromStdString(content.title)) {
    const QFontMetricsF titleMetrics(titleFont());
    titleWidth_ = titleMetrics.horizontalAdvance(title_);
    titleHeight_ = titleMetrics.height();
    rowHeight_ = std::max(titleHeight_, keycap_.size().height());

    // The column is as wide as its widest line wants, up to 280; the row's spacer takes the rest.
    const double rowWidth = titleWidth_ + 2 * rowSpacing + keycap_.size().width();
    const double bodyWidth =
        QFontMetricsF(bodyFont()).horizontalAdvance(QString::fromStdString(content.body));
    // A title of 80 and a keycap of 40 want 80 + 16 + 40 = 136. A body of 200 then makes the
    // column 200 wide, and one of 500 makes it 280 and wraps.
    columnWidth_ = std::min(columnMaxWidth, std::max(rowWidth, bodyWidth));
    // Fills bodyLines_ and bodyLineHeight_, which the column height below needs.
    layOutBody(columnWidth_);

    // There is one gap fewer than lines, and the max keeps that term from going negative without
    // lines. A row of 19 and three lines of 14 give 19 + 4 + 42 + 4 = 69.
    columnHeight_ = rowHeight_ + columnSpacing + bodyLines_.size() * bodyLineHeight_ +
                    std::max<qsizetype>(0, bodyLines_.size() - 1) * bodyLineSpacing;
    // A column of 280 by 69 gives a card of 3 + 28 + 36 + 12 + 280 = 359 by 24 + 69 = 93. A column
    // lower than the badge leaves the height at 24 + 36 = 60.
    size_ = QSizeF(stripeWidth + 2 * horizontalPadding + badgeSize + contentSpacing + columnWidth_,
                   2 * verticalPadding + std::max(badgeSize, columnHeight_));
    // The stripe follows the card's rounded left corners; a clip would cost every paint more.
    QPainterPath stripeRect;
    stripeRect.addRect(QRectF(0, 0, stripeWidth, size_.height()));
    // Cut at the origin, then moved into place by paint(). shape() uses size_, so this has to come
    // after it.
    stripe_ = shape(QPointF(0, 0)).intersected(stripeRect);
}

void NudgeCard::layOutBody(double width) {
    const QString body = QString::fromStdString(content_.body);
    const QFont font = bodyFont();
    const QFontMetricsF metrics(font);
    bodyLineHeight_ = metrics.height();
    QTextLayout layout(body, font);
    QTextOption option;
    // A word wider than the column is broken inside instead of running past the edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (bodyLines_.size() < bodyMaxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // The width decides where the line breaks, so textLength() and the start of the next line
        // depend on this call.
        line.setLineWidth(width);
        // If the third line starts at character 90 of 200, mid(90) hands over the remaining 110
        // characters. simplified() turns line breaks among them into spaces, as the result is
        // drawn as a single line.
        if (bodyLines_.size() == bodyMaxLines - 1) {
            // The last line allowed takes the rest of the text, cut with "…" when it is longer.
            bodyLines_ << metrics.elidedText(body.mid(line.textStart()).simplified(),
                                             Qt::ElideRight, width);
            break;
        }
        bodyLines_ << body.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
}

QPainterPath NudgeCard::shape(QPointF topLeft) const {
    return roundedRectPath(QRectF(topLeft, size_), cornerRadius);
}

namespace {

// The card's soft shadow, black at 0.18 spread over 12 and dropped 4, as an image with `margin`
// on every side. Drawn without a blur pass, as rings of faint black growing around the card, and
// kept for the next paint: a tip's card has the same size from one render to the next.
const QImage& shadowImage(const QSizeF& card, qreal pixelRatio, double margin) {
    // Holds one image, keyed by card size and pixel ratio. The margin is not part of the key, so
    // it has to stay the same for every call. The returned reference shows new content after a
    // call with another size or ratio.
    static QImage cached;
    static QSizeF cachedCard;
    static qreal cachedRatio = 0;
    if (!cached.isNull() && cachedCard == card && cachedRatio == pixelRatio) return cached;
    const QSizeF size = card + QSizeF(2 * margin, 2 * margin);
    // The image is sized in device pixels: a card of 359 by 93 with a margin of 16 makes 391 by
    // 125, or 782 by 250 at ratio 2. Setting the ratio on the image lets the drawing below use
    // logical units.
    cached = QImage((size * pixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
    cached.setDevicePixelRatio(pixelRatio);
    cached.fill(Qt::transparent);
    QPainter painter(&cached);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    constexpr int rings = 6;
    constexpr double reach = 12;
    // Each ring has alpha 0.03. Where all six overlap they add up to 1 - 0.97^6, about 0.17, and
    // fewer overlap towards the edge, which gives the soft falloff.
    painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.18 / rings));
    const QRectF dropped = QRectF(QPointF(margin, margin), card).translated(0, 4);
    for (int i = 1; i <= rings; ++i) {
        // Runs through -4, -2, 0, 2, 4 and 6, so the corner radius goes from 10 to 20. With the
        // drop of 4 the shadow reaches 10 below the card, within the margin of 16.
        const double grow = reach * i / rings - reach / 2;
        painter.drawPath(
            roundedRectPath(dropped.adjusted(-grow, -grow, grow, grow), cornerRadius + grow));
    }
    cachedCard = card;
    cachedRatio = pixelRatio;
    return cached;
}

}  // namespace

void NudgeCard::paintShadow(QPainter& painter, const QRectF& card) const {
    constexpr double margin = 16;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1;
    // The shadow falls outside size(): 6 to the left and right, 2 above and 10 below. The surface
    // needs that much room around the card or the shadow is cut off.
    painter.drawImage(card.topLeft() - QPointF(margin, margin),
                      shadowImage(card.size(), ratio, margin));
}

void NudgeCard::paint(QPainter& painter, QPointF topLeft) const {
    const QRectF card(topLeft, size_);
    const QPainterPath outline = shape(topLeft);
    painter.save();
    paintShadow(painter, card);
    painter.setPen(Qt::NoPen);
    painter.setBrush(material_);
    painter.drawPath(outline);
    painter.setBrush(accent_);
    painter.drawPath(stripe_.translated(topLeft));

    const double contentLeft = card.left() + stripeWidth + horizontalPadding;
    // Badge and text column are both centred on this line, whichever of them is taller.
    const double middle = card.center().y();
    const QRectF badge(contentLeft, middle - badgeSize / 2, badgeSize, badgeSize);
    QLinearGradient gradient(badge.topLeft(), badge.bottomRight());
    gradient.setColorAt(0, withAlpha(accent_, 0.28f));
    gradient.setColorAt(1, withAlpha(accent_, 0.14f));
    painter.setBrush(gradient);
    painter.drawEllipse(badge);
    drawSymbol(painter, content_.icon,
               QRectF(badge.center().x() - iconSize / 2, badge.center().y() - iconSize / 2,
                      iconSize, iconSize),
               accent_);

    const double columnLeft = badge.right() + contentSpacing;
    const double columnTop = middle - columnHeight_ / 2;
    painter.setFont(titleFont());
    painter.setPen(primaryForeground());
    // A title of 260 beside a keycap of 40 in a column of 280 gets 280 - 16 - 40 = 224 and is
    // elided. A very wide keycap can make this negative, hence the max for the rectangle.
    const double titleSpace = columnWidth_ - 2 * rowSpacing - keycap_.size().width();
    painter.drawText(QRectF(columnLeft, columnTop + (rowHeight_ - titleHeight_) / 2,
                            std::max(0.0, titleSpace), titleHeight_),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetricsF(titleFont()).elidedText(title_, Qt::ElideRight, titleSpace));
    keycap_.paint(painter, QPointF(columnLeft + columnWidth_ - keycap_.size().width(),
                                   columnTop + (rowHeight_ - keycap_.size().height()) / 2));

    painter.setFont(bodyFont());
    painter.setPen(secondaryForeground());
    // These steps must match the sum behind columnHeight_, or the text leaves its centred place.
    double y = columnTop + rowHeight_ + columnSpacing;
    for (const QString& line : bodyLines_) {
        painter.drawText(QRectF(columnLeft, y, columnWidth_ + 1, bodyLineHeight_),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
        y += bodyLineHeight_ + bodyLineSpacing;
    }

    // Drawn last, so that the thin white line lies over both the material and the stripe.
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.08), borderWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(
        roundedRectPath(insetForInnerStroke(card, borderWidth), cornerRadius - borderWidth / 2));
    painter.restore();
}

}  // namespace drav
