#pragma once

#include <QPainterPath>
#include <QPainterPathStroker>
#include <QTransform>
#include <initializer_list>
#include <string_view>

// The pieces our symbol drawings are made of, all in the unit square (y down). Only the drawing
// files of hud/ include this.
namespace drav::symbolShapes {

// Qt's boolean operations turn each curve into lines half a unit long: in the unit square a
// circle would come out an octagon. So every curved piece is made of short lines first.
inline QPainterPath flattened(const QPainterPath& path) {
    constexpr double fine = 1000;
    const QTransform back = QTransform::fromScale(1 / fine, 1 / fine);
    QPainterPath lines;
    lines.setFillRule(path.fillRule());
    for (const QPolygonF& polygon : path.toSubpathPolygons(QTransform::fromScale(fine, fine))) {
        lines.addPolygon(back.map(polygon));
        lines.closeSubpath();
    }
    return lines;
}

inline QPainterPath ellipse(QPointF centre, double rx, double ry, double degrees = 0) {
    QPainterPath path;
    path.addEllipse(QPointF(0, 0), rx, ry);
    QTransform transform;
    transform.translate(centre.x(), centre.y());
    transform.rotate(degrees);
    return flattened(transform.map(path));
}

inline QPainterPath circle(QPointF centre, double radius) {
    return ellipse(centre, radius, radius);
}

inline QPainterPath roundedRect(double x, double y, double w, double h, double radius) {
    QPainterPath path;
    path.addRoundedRect(QRectF(x, y, w, h), radius, radius);
    return flattened(path);
}

// The area a pen of `width` covers along `path`: how line drawings become fill paths.
inline QPainterPath outline(const QPainterPath& path, double width,
                            Qt::PenCapStyle cap = Qt::RoundCap) {
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(cap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return flattened(stroker.createStroke(path));
}

inline QPainterPath polyline(std::initializer_list<QPointF> points) {
    QPainterPath path;
    bool first = true;
    for (const auto& point : points) {
        if (first)
            path.moveTo(point);
        else
            path.lineTo(point);
        first = false;
    }
    return path;
}

inline QPainterPath polygon(std::initializer_list<QPointF> points) {
    QPainterPath path = polyline(points);
    path.closeSubpath();
    return path;
}

// An open arc of the ellipse in `box`, Qt's angles (degrees, counter-clockwise from 3 o'clock).
inline QPainterPath arc(const QRectF& box, double startDegrees, double sweepDegrees) {
    QPainterPath path;
    path.arcMoveTo(box, startDegrees);
    path.arcTo(box, startDegrees, sweepDegrees);
    return path;
}

}  // namespace drav::symbolShapes

namespace drav {

// The two halves of the symbol registry; each gives an empty path for a name it does not draw.
// The HUD's and the main window's symbols:
QPainterPath windowSymbolPath(std::string_view name);
// The panes' and the onboarding's symbols:
QPainterPath paneSymbolPath(std::string_view name);

}  // namespace drav
