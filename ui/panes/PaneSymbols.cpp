/*
 * Draws small vector symbols by name. draw() looks the name up in a fixed table and calls the
 * matching function with the painter, the box and the colour; a name outside the table goes to the
 * theme's drawSymbol(). The drawing functions give their shapes as fractions of the box, mapped by
 * at() and inner(), so a symbol scales with its box. They may change the painter's pen and brush,
 * because draw() saves and restores the painter around the call.
 */
#include "ui/panes/PaneSymbols.h"

#include <QPainter>
#include <QPainterPath>

#include "hud/Symbols.h"

namespace drav::paneSymbols {
namespace {

// A point of the unit square mapped into the box.
QPointF at(const QRectF& box, qreal x, qreal y) {
    // For a box at (10, 20) sized 16 by 16, the point (0.5, 0.25) gives (18, 24).
    return {box.left() + x * box.width(), box.top() + y * box.height()};
}

void arrowRight(QPainter& painter, const QRectF& box, const QColor& color) {
    // A box 20 wide gives a pen of 2.4; at 10 wide the 1.2 is raised to 1.5, so a small arrow
    // doesn't thin out.
    QPen pen(color, std::max<qreal>(1.5, box.width() * 0.12), Qt::SolidLine, Qt::RoundCap,
             Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(at(box, 0.12, 0.5), at(box, 0.86, 0.5));
    const QPointF head[] = {at(box, 0.52, 0.18), at(box, 0.86, 0.5), at(box, 0.52, 0.82)};
    painter.drawPolyline(head, 3);
}

void paperplane(QPainter& painter, const QRectF& box, const QColor& color) {
    QPainterPath plane;
    plane.moveTo(at(box, 0.04, 0.46));
    plane.lineTo(at(box, 0.96, 0.06));
    plane.lineTo(at(box, 0.62, 0.94));
    plane.lineTo(at(box, 0.44, 0.58));
    plane.closeSubpath();
    // The fold: a thin wedge cut from the wing.
    QPainterPath fold;
    fold.moveTo(at(box, 0.44, 0.58));
    fold.lineTo(at(box, 0.96, 0.06));
    fold.lineTo(at(box, 0.40, 0.52));
    fold.closeSubpath();
    // Subtracting leaves the wedge unpainted, so the background shows through as the fold.
    painter.fillPath(plane.subtracted(fold), color);
}

void warningTriangle(QPainter& painter, const QRectF& box, const QColor& color) {
    QPainterPath triangle;
    triangle.moveTo(at(box, 0.5, 0.06));
    triangle.lineTo(at(box, 0.97, 0.92));
    triangle.lineTo(at(box, 0.03, 0.92));
    triangle.closeSubpath();
    QPainterPath mark;
    const qreal w = box.width();
    // The bar starts at 0.455 and is 0.09 wide, which centres it on 0.5 like the dot below it.
    mark.addRoundedRect(QRectF(at(box, 0.455, 0.34), QSizeF(w * 0.09, box.height() * 0.32)),
                        w * 0.045, w * 0.045);
    mark.addEllipse(at(box, 0.5, 0.79), w * 0.06, w * 0.06);
    QPainterPathStroker rounding;
    rounding.setWidth(w * 0.08);
    rounding.setJoinStyle(Qt::RoundJoin);
    // The stroke is centred on the outline, so uniting it with the triangle rounds the corners and
    // grows the shape by 0.04 of the width. The mark is subtracted last and stays a hole.
    painter.fillPath(triangle.united(rounding.createStroke(triangle)).subtracted(mark), color);
}

void pawprint(QPainter& painter, const QRectF& box, const QColor& color) {
    QPainterPath paw;
    const qreal w = box.width();
    const qreal h = box.height();
    paw.addEllipse(at(box, 0.5, 0.68), w * 0.25, h * 0.21);
    paw.addEllipse(at(box, 0.16, 0.42), w * 0.1, h * 0.13);
    paw.addEllipse(at(box, 0.37, 0.22), w * 0.11, h * 0.14);
    paw.addEllipse(at(box, 0.63, 0.22), w * 0.11, h * 0.14);
    paw.addEllipse(at(box, 0.84, 0.42), w * 0.1, h * 0.13);
    painter.fillPath(paw, color);
}

// The outline symbols share one pen: round ends, a tenth of the box wide.
QPen outlinePen(const QRectF& box, const QColor& color) {
    return QPen(color, std::max<qreal>(1.2, box.width() * 0.1), Qt::SolidLine, Qt::RoundCap,
                Qt::RoundJoin);
}

QRectF inner(const QRectF& box, qreal x, qreal y, qreal w, qreal h) {
    return {at(box, x, y), QSizeF(w * box.width(), h * box.height())};
}

void clock(QPainter& painter, const QRectF& box, const QColor& color) {
    painter.setPen(outlinePen(box, color));
    painter.drawEllipse(inner(box, 0.08, 0.08, 0.84, 0.84));
    const QPointF hands[] = {at(box, 0.5, 0.26), at(box, 0.5, 0.5), at(box, 0.68, 0.6)};
    painter.drawPolyline(hands, 3);
}

void speedometer(QPainter& painter, const QRectF& box, const QColor& color) {
    painter.setPen(outlinePen(box, color));
    // Qt counts these angles in sixteenths of a degree, counter-clockwise from three o'clock: the
    // arc runs from -20 to 200 degrees and leaves its gap at the bottom. Its centre is at y 0.14 +
    // 0.44 = 0.58, where the needle starts.
    painter.drawArc(inner(box, 0.06, 0.14, 0.88, 0.88), -20 * 16, 220 * 16);
    painter.drawLine(at(box, 0.5, 0.58), at(box, 0.72, 0.34));
}

void barChart(QPainter& painter, const QRectF& box, const QColor& color) {
    const qreal w = box.width();
    // The three bars stand on one level: 0.5 + 0.34, 0.14 + 0.7 and 0.34 + 0.5 are all 0.84.
    painter.fillRect(inner(box, 0.14, 0.5, 0.16, 0.34), color);
    painter.fillRect(inner(box, 0.42, 0.14, 0.16, 0.7), color);
    painter.fillRect(inner(box, 0.7, 0.34, 0.16, 0.5), color);
    painter.fillRect(QRectF(at(box, 0.04, 0.9), QSizeF(w * 0.92, std::max<qreal>(1, w * 0.06))),
                     color);
}

void pieChart(QPainter& painter, const QRectF& box, const QColor& color) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // Three quarters, counter-clockwise from twelve o'clock to three; the last quarter is drawn
    // 0.06 further up and to the right, like a slice pulled out.
    painter.drawPie(inner(box, 0.06, 0.1, 0.84, 0.84), 90 * 16, 270 * 16);
    painter.drawPie(inner(box, 0.12, 0.04, 0.84, 0.84), 0, 90 * 16);
}

QPainterPath bubblePath(const QRectF& box, qreal x, qreal y, qreal w, qreal h, bool tailLeft) {
    QPainterPath bubble;
    const QRectF body = inner(box, x, y, w, h);
    bubble.addRoundedRect(body, body.height() * 0.35, body.height() * 0.35);
    QPainterPath tail;
    const qreal tx =
        tailLeft ? body.left() + body.width() * 0.2 : body.right() - body.width() * 0.2;
    // The sign of dx mirrors the tail. With tailLeft the base runs from 0.32 to 0.08 of the body's
    // width and the tip is at 0.128, leaning outwards.
    const qreal dx = body.width() * (tailLeft ? -0.12 : 0.12);
    // The base lies one unit inside the body, so the two shapes overlap and unite without a seam.
    tail.moveTo(tx - dx, body.bottom() - 1);
    tail.lineTo(tx + dx * 0.6, body.bottom() + body.height() * 0.3);
    tail.lineTo(tx + dx, body.bottom() - 1);
    tail.closeSubpath();
    return bubble.united(tail);
}

void textBubble(QPainter& painter, const QRectF& box, const QColor& color) {
    QPainterPath bubble = bubblePath(box, 0.04, 0.1, 0.92, 0.66, true);
    QPainterPath lines;
    lines.addRect(inner(box, 0.22, 0.3, 0.56, 0.08));
    lines.addRect(inner(box, 0.22, 0.48, 0.4, 0.08));
    painter.fillPath(bubble.subtracted(lines), color);
}

}  // namespace

void draw(QPainter& painter, std::string_view name, const QRectF& box, const QColor& color) {
    using Drawing = void (*)(QPainter&, const QRectF&, const QColor&);
    static const std::pair<std::string_view, Drawing> drawings[] = {
        {"arrow.right", arrowRight},
        {"paperplane.fill", paperplane},
        {"exclamationmark.triangle.fill", warningTriangle},
        {"pawprint.fill", pawprint},
        {"clock", clock},
        {"speedometer", speedometer},
        {"chart.bar.xaxis", barChart},
        {"chart.pie.fill", pieChart},
        {"text.bubble.fill", textBubble},
    };
    for (const auto& [known, drawing] : drawings) {
        if (name != known) continue;
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        // The outline drawings set only a pen; a brush left by the caller would fill the clock's
        // face.
        painter.setBrush(Qt::NoBrush);
        drawing(painter, box, color);
        painter.restore();
        return;
    }
    // The rest are the theme's: the main window's tabs, categories and cards.
    drawSymbol(painter, name, box, color);
}

}  // namespace drav::paneSymbols
