#include "ui/panes/PaneSymbols.h"

#include <QPainter>
#include <QPainterPath>

namespace drav::paneSymbols {
namespace {

// A point of the unit square mapped into the box.
QPointF at(const QRectF& box, qreal x, qreal y) {
    return {box.left() + x * box.width(), box.top() + y * box.height()};
}

void arrowRight(QPainter& painter, const QRectF& box, const QColor& color) {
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
    mark.addRoundedRect(QRectF(at(box, 0.455, 0.34), QSizeF(w * 0.09, box.height() * 0.32)),
                        w * 0.045, w * 0.045);
    mark.addEllipse(at(box, 0.5, 0.79), w * 0.06, w * 0.06);
    QPainterPathStroker rounding;
    rounding.setWidth(w * 0.08);
    rounding.setJoinStyle(Qt::RoundJoin);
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

}  // namespace

void draw(QPainter& painter, std::string_view name, const QRectF& box, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (name == "arrow.right") arrowRight(painter, box, color);
    if (name == "paperplane.fill") paperplane(painter, box, color);
    if (name == "exclamationmark.triangle.fill") warningTriangle(painter, box, color);
    if (name == "pawprint.fill") pawprint(painter, box, color);
    painter.restore();
}

}  // namespace drav::paneSymbols
