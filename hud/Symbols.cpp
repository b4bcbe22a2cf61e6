#include "hud/Symbols.h"

#include <QPainter>
#include <QPainterPathStroker>
#include <QTransform>
#include <initializer_list>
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

QPainterPath polyline(std::initializer_list<QPointF> points) {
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

QPainterPath polygon(std::initializer_list<QPointF> points) {
    QPainterPath path = polyline(points);
    path.closeSubpath();
    return path;
}

QPainterPath house() {
    QPainterPath roof = polygon({{0.5, 0.08}, {0.95, 0.5}, {0.05, 0.5}});
    QPainterPath body = roundedRect(0.17, 0.42, 0.66, 0.5, 0.06);
    QPainterPath path = roof.united(outline(roof, 0.08)).united(body);
    return path.subtracted(roundedRect(0.42, 0.62, 0.16, 0.32, 0.04));
}

QPainterPath barChart() {
    QPainterPath path = roundedRect(0.08, 0.55, 0.2, 0.37, 0.05);
    path = path.united(roundedRect(0.4, 0.3, 0.2, 0.62, 0.05));
    return path.united(roundedRect(0.72, 0.08, 0.2, 0.84, 0.05));
}

QPainterPath person() {
    QPainterPath path = ellipse({0.5, 0.28}, 0.2, 0.2);
    QPainterPath body;
    body.moveTo(0.12, 0.92);
    body.cubicTo(0.12, 0.55, 0.88, 0.55, 0.88, 0.92);
    body.closeSubpath();
    return path.united(body);
}

QPainterPath personCircle() {
    QPainterPath disc = ellipse({0.5, 0.5}, 0.46, 0.46);
    QPainterPath figure = ellipse({0.5, 0.38}, 0.15, 0.15);
    QPainterPath shoulders;
    shoulders.moveTo(0.2, 0.82);
    shoulders.cubicTo(0.25, 0.55, 0.75, 0.55, 0.8, 0.82);
    shoulders.closeSubpath();
    return disc.subtracted(figure.united(shoulders));
}

QPainterPath gear() {
    QPainterPath teeth;
    for (int i = 0; i < 8; ++i) {
        QTransform turn;
        turn.translate(0.5, 0.5);
        turn.rotate(i * 45.0);
        QPainterPath tooth;
        tooth.addRoundedRect(QRectF(-0.08, -0.48, 0.16, 0.2), 0.03, 0.03);
        teeth = teeth.united(turn.map(tooth));
    }
    QPainterPath path = ellipse({0.5, 0.5}, 0.35, 0.35).united(teeth);
    return path.subtracted(ellipse({0.5, 0.5}, 0.14, 0.14));
}

QPainterPath microphone() {
    QPainterPath path = roundedRect(0.33, 0.04, 0.34, 0.56, 0.17);
    QPainterPath cup;
    cup.moveTo(0.18, 0.42);
    cup.cubicTo(0.18, 0.86, 0.82, 0.86, 0.82, 0.42);
    path = path.united(outline(cup, 0.08));
    path = path.united(roundedRect(0.46, 0.72, 0.08, 0.2, 0.03));
    return path.united(roundedRect(0.3, 0.88, 0.4, 0.08, 0.04));
}

QPainterPath tray() {
    QPainterPath rim = polyline(
        {{0.2, 0.2}, {0.8, 0.2}, {0.94, 0.6}, {0.94, 0.86}, {0.06, 0.86}, {0.06, 0.6}, {0.2, 0.2}});
    QPainterPath path = outline(rim, 0.08);
    return path.united(outline(
        polyline({{0.06, 0.6}, {0.34, 0.6}, {0.4, 0.7}, {0.6, 0.7}, {0.66, 0.6}, {0.94, 0.6}}),
        0.08));
}

QPainterPath pageWithLines(bool folded) {
    QPainterPath page =
        folded ? polygon({{0.18, 0.06}, {0.6, 0.06}, {0.82, 0.28}, {0.82, 0.94}, {0.18, 0.94}})
               : roundedRect(0.16, 0.06, 0.68, 0.88, 0.1);
    QPainterPath path = outline(page, 0.08);
    for (double y : {0.42, 0.58, 0.74}) path = path.united(roundedRect(0.3, y, 0.4, 0.06, 0.03));
    return path;
}

QPainterPath bubbles() {
    QPainterPath back = roundedRect(0.3, 0.08, 0.64, 0.46, 0.2);
    QPainterPath front = roundedRect(0.06, 0.36, 0.62, 0.44, 0.2);
    front = front.united(polygon({{0.16, 0.72}, {0.28, 0.76}, {0.12, 0.94}}));
    return back.subtracted(front.united(outline(front, 0.1))).united(front);
}

QPainterPath checklist() {
    QPainterPath path;
    for (double y : {0.2, 0.5, 0.8}) {
        path =
            path.united(outline(polyline({{0.08, y}, {0.14, y + 0.07}, {0.26, y - 0.07}}), 0.07));
        path = path.united(roundedRect(0.38, y - 0.04, 0.54, 0.08, 0.04));
    }
    return path;
}

QPainterPath envelope() {
    QPainterPath path = outline(roundedRect(0.06, 0.2, 0.88, 0.6, 0.08), 0.08);
    return path.united(outline(polyline({{0.1, 0.26}, {0.5, 0.56}, {0.9, 0.26}}), 0.08));
}

QPainterPath lightbulb() {
    QPainterPath bulb = ellipse({0.5, 0.38}, 0.28, 0.3);
    bulb = bulb.united(roundedRect(0.36, 0.5, 0.28, 0.22, 0.04));
    QPainterPath path = outline(bulb, 0.08);
    path = path.united(roundedRect(0.36, 0.78, 0.28, 0.06, 0.03));
    return path.united(roundedRect(0.4, 0.88, 0.2, 0.06, 0.03));
}

QPainterPath codeBrackets() {
    QPainterPath path = outline(polyline({{0.3, 0.26}, {0.08, 0.5}, {0.3, 0.74}}), 0.08);
    path = path.united(outline(polyline({{0.7, 0.26}, {0.92, 0.5}, {0.7, 0.74}}), 0.08));
    return path.united(outline(polyline({{0.58, 0.16}, {0.42, 0.84}}), 0.08));
}

QPainterPath arrowClockwise() {
    QPainterPath arc;
    arc.arcMoveTo(QRectF(0.14, 0.14, 0.72, 0.72), 80);
    arc.arcTo(QRectF(0.14, 0.14, 0.72, 0.72), 80, 300);
    QPainterPath path = outline(arc, 0.1);
    return path.united(polygon({{0.5, 0.0}, {0.76, 0.15}, {0.5, 0.3}}));
}

QPainterPath textformat() {
    QPainterPath big = outline(polyline({{0.04, 0.84}, {0.3, 0.16}, {0.56, 0.84}}), 0.09);
    big = big.united(roundedRect(0.14, 0.56, 0.32, 0.08, 0.02));
    QPainterPath small = outline(ellipse({0.76, 0.7}, 0.13, 0.14), 0.08);
    return big.united(small).united(roundedRect(0.87, 0.5, 0.08, 0.36, 0.03));
}

QPainterPath clock() {
    QPainterPath face = ellipse({0.5, 0.5}, 0.46, 0.46);
    QPainterPath hands = outline(polyline({{0.5, 0.2}, {0.5, 0.5}, {0.7, 0.62}}), 0.08);
    return face.subtracted(hands);
}

QPainterPath calendar() {
    QPainterPath path = outline(roundedRect(0.08, 0.14, 0.84, 0.78, 0.12), 0.08);
    path = path.united(roundedRect(0.08, 0.14, 0.84, 0.2, 0.1));
    for (double x : {0.26, 0.46, 0.66})
        for (double y : {0.46, 0.66}) path = path.united(roundedRect(x, y, 0.1, 0.1, 0.02));
    return path;
}

QPainterPath bolt() {
    return polygon(
        {{0.6, 0.02}, {0.16, 0.56}, {0.46, 0.56}, {0.38, 0.98}, {0.84, 0.42}, {0.54, 0.42}});
}

QPainterPath copyPages() {
    QPainterPath back = outline(roundedRect(0.08, 0.06, 0.56, 0.66, 0.1), 0.08);
    QPainterPath front = roundedRect(0.34, 0.28, 0.58, 0.68, 0.1);
    return back.subtracted(front).united(outline(front, 0.08));
}

QPainterPath trash() {
    QPainterPath path = roundedRect(0.06, 0.16, 0.88, 0.08, 0.04);
    path = path.united(outline(roundedRect(0.36, 0.04, 0.28, 0.16, 0.05), 0.07));
    QPainterPath can = polygon({{0.16, 0.26}, {0.84, 0.26}, {0.78, 0.96}, {0.22, 0.96}});
    path = path.united(outline(can, 0.08));
    for (double x : {0.38, 0.62})
        path = path.united(outline(polyline({{x, 0.4}, {x, 0.82}}), 0.06));
    return path;
}

QPainterPath makeSymbol(std::string_view name) {
    if (name == "pawprint.fill") return pawprint();
    if (name == "sparkles") return sparkles();
    if (name == "hand.tap") return handTap(false);
    if (name == "hand.tap.fill") return handTap(true);
    if (name == "tortoise.fill") return tortoise();
    if (name == "exclamationmark.triangle.fill") return warningTriangle();
    if (name == "house.fill") return house();
    if (name == "chart.bar.fill") return barChart();
    if (name == "person.fill") return person();
    if (name == "person.crop.circle.fill") return personCircle();
    if (name == "gearshape.fill") return gear();
    if (name == "mic.fill") return microphone();
    if (name == "stop.fill") return roundedRect(0.14, 0.14, 0.72, 0.72, 0.12);
    if (name == "tray") return tray();
    if (name == "doc.text") return pageWithLines(true);
    if (name == "note.text") return pageWithLines(false);
    if (name == "bubble.left.and.bubble.right") return bubbles();
    if (name == "checklist") return checklist();
    if (name == "envelope") return envelope();
    if (name == "lightbulb") return lightbulb();
    if (name == "chevron.left.forwardslash.chevron.right") return codeBrackets();
    if (name == "arrow.clockwise") return arrowClockwise();
    if (name == "textformat") return textformat();
    if (name == "clock.fill") return clock();
    if (name == "calendar") return calendar();
    if (name == "bolt.fill") return bolt();
    if (name == "doc.on.doc") return copyPages();
    if (name == "trash") return trash();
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
