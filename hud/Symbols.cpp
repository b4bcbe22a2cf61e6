#include "hud/Symbols.h"

#include <QPainter>
#include <QPainterPathStroker>
#include <QTransform>
#include <map>
#include <string>

namespace drav {

namespace {

QPainterPath ellipse(QPointF centre, double rx, double ry, double degrees = 0) {
    QPainterPath path;
    path.addEllipse(QPointF(0, 0), rx, ry);
    QTransform transform;
    transform.translate(centre.x(), centre.y());
    transform.rotate(degrees);
    return transform.map(path);
}

QPainterPath roundedRect(double x, double y, double w, double h, double radius) {
    QPainterPath path;
    path.addRoundedRect(QRectF(x, y, w, h), radius, radius);
    return path;
}

QPainterPath outline(const QPainterPath& path, double width, Qt::PenCapStyle cap = Qt::RoundCap) {
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(cap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(path);
}

// A four-pointed sparkle with slightly curved sides.
QPainterPath sparkle(QPointF c, double r) {
    const double k = 0.16 * r;
    QPainterPath path(QPointF(c.x(), c.y() - r));
    path.quadTo(c.x() + k, c.y() - k, c.x() + r, c.y());
    path.quadTo(c.x() + k, c.y() + k, c.x(), c.y() + r);
    path.quadTo(c.x() - k, c.y() + k, c.x() - r, c.y());
    path.quadTo(c.x() - k, c.y() - k, c.x(), c.y() - r);
    path.closeSubpath();
    return path;
}

QPainterPath pawprint() {
    QPainterPath path = ellipse({0.5, 0.7}, 0.25, 0.21);
    path = path.united(ellipse({0.14, 0.43}, 0.095, 0.125, -25));
    path = path.united(ellipse({0.36, 0.2}, 0.1, 0.14, -8));
    path = path.united(ellipse({0.64, 0.2}, 0.1, 0.14, 8));
    path = path.united(ellipse({0.86, 0.43}, 0.095, 0.125, 25));
    return path;
}

QPainterPath sparkles() {
    QPainterPath path = sparkle({0.4, 0.6}, 0.38);
    path = path.united(sparkle({0.78, 0.2}, 0.19));
    return path.united(sparkle({0.84, 0.72}, 0.12));
}

QPainterPath hand() {
    QPainterPath path = roundedRect(0.37, 0.3, 0.16, 0.5, 0.08);
    path = path.united(roundedRect(0.3, 0.56, 0.54, 0.42, 0.15));
    return path.united(ellipse({0.29, 0.72}, 0.07, 0.15, -30));
}

QPainterPath tapRings() {
    QPainterPath rings;
    for (const double radius : {0.15, 0.26}) {
        const QRectF box(0.45 - radius, 0.3 - radius, 2 * radius, 2 * radius);
        rings.arcMoveTo(box, 35);
        rings.arcTo(box, 35, 110);
    }
    return outline(rings, 0.055);
}

QPainterPath handTap(bool filled) {
    const QPainterPath body = filled ? hand() : outline(hand(), 0.06);
    return body.united(tapRings());
}

QPainterPath tortoise() {
    QPainterPath shell(QPointF(0.1, 0.68));
    shell.cubicTo(0.12, 0.2, 0.76, 0.2, 0.8, 0.68);
    shell.closeSubpath();
    QPainterPath path = shell;
    path = path.united(ellipse({0.87, 0.56}, 0.09, 0.08));
    path = path.united(roundedRect(0.2, 0.6, 0.13, 0.24, 0.06));
    path = path.united(roundedRect(0.58, 0.6, 0.13, 0.24, 0.06));
    QPainterPath tail(QPointF(0.12, 0.58));
    tail.lineTo(0.02, 0.66);
    tail.lineTo(0.14, 0.68);
    tail.closeSubpath();
    return path.united(tail);
}

QPainterPath warningTriangle() {
    QPainterPath triangle(QPointF(0.5, 0.1));
    triangle.lineTo(0.94, 0.88);
    triangle.lineTo(0.06, 0.88);
    triangle.closeSubpath();
    // Round corners: the triangle with a round-joined stroke around it.
    QPainterPath path = triangle.united(outline(triangle, 0.1));
    QPainterPath mark = roundedRect(0.455, 0.34, 0.09, 0.32, 0.045);
    mark = mark.united(ellipse({0.5, 0.76}, 0.055, 0.055));
    return path.subtracted(mark);
}

QPainterPath makeSymbol(std::string_view name) {
    if (name == "pawprint.fill") return pawprint();
    if (name == "sparkles") return sparkles();
    if (name == "hand.tap") return handTap(false);
    if (name == "hand.tap.fill") return handTap(true);
    if (name == "tortoise.fill") return tortoise();
    if (name == "exclamationmark.triangle.fill") return warningTriangle();
    return {};
}

}  // namespace

QPainterPath symbolPath(std::string_view name) {
    // Built once per name: the HUD draws them on every frame.
    static std::map<std::string, QPainterPath, std::less<>> cache;
    if (auto found = cache.find(name); found != cache.end()) return found->second;
    QPainterPath path = makeSymbol(name);
    if (path.isEmpty()) return path;  // unknown names are not kept
    return cache.emplace(std::string(name), std::move(path)).first->second;
}

void drawSymbol(QPainter& painter, std::string_view name, const QRectF& box, const QColor& color) {
    const QPainterPath path = symbolPath(name);
    if (path.isEmpty()) return;
    painter.save();
    painter.translate(box.topLeft());
    painter.scale(box.width(), box.height());
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(path);
    painter.restore();
}

}  // namespace drav
