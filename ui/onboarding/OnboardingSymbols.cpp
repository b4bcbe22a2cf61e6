/*
 * Builds named symbols as filled outlines in a square from 0 to 1 with y pointing down, and paints
 * them at any size. Small helpers make rounded rectangles, ellipses, segments, ticks and stars,
 * and the drawing functions combine these by union and subtraction. symbolPath() picks the drawing
 * by name or passes the name on to the theme's function. drawSymbol() then scales the result into
 * the caller's box and fills it without a pen, so lines have to be turned into outlines first.
 */
#include "ui/onboarding/OnboardingSymbols.h"

#include <QPainter>
#include <QPainterPathStroker>
#include <QTransform>
#include <cmath>

#include "hud/Symbols.h"

namespace drav::onboarding {
namespace {

// Turns a line into the outline of its thick version, because drawSymbol() only fills. The width
// is a share of the symbol's side: 0.07 in a 44 pixel box comes to about 3 pixels.
QPainterPath stroked(const QPainterPath& line, double width) {
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(line);
}

QPainterPath roundedRect(const QRectF& rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

QPainterPath ellipse(QPointF centre, double rx, double ry) {
    QPainterPath path;
    path.addEllipse(centre, rx, ry);
    return path;
}

QPainterPath segment(QPointF from, QPointF to) {
    QPainterPath path(from);
    path.lineTo(to);
    return path;
}

// The scale moves the three points of the tick but leaves the width alone, so a smaller tick keeps
// its line weight. At scale 0.9 around 0.5 the left end lies at 0.5 - 0.18 = 0.32.
QPainterPath checkmark(double scale, QPointF centre, double width) {
    QPainterPath tick(centre + QPointF(-0.2, 0.0) * scale);
    tick.lineTo(centre + QPointF(-0.05, 0.15) * scale);
    tick.lineTo(centre + QPointF(0.22, -0.15) * scale);
    return stroked(tick, width);
}

// Four points with eight corners, 45 degrees apart: even corners lie at the radius, odd ones at
// 0.3 of it. Sine for x and negative cosine for y put corner 0 straight up, as y grows downwards.
// A radius of 0.1 gives inner corners at 0.03.
QPainterPath star(QPointF centre, double radius) {
    QPainterPath path;
    for (int i = 0; i < 8; ++i) {
        const double angle = i * M_PI / 4;
        const double r = i % 2 == 0 ? radius : radius * 0.3;
        const QPointF p = centre + QPointF(std::sin(angle) * r, -std::cos(angle) * r);
        if (i == 0)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
    path.closeSubpath();
    return path;
}

QPainterPath keyboard() {
    // The keys and the space bar lie in the hollow of the stroked frame and touch neither it nor
    // each other, so they are simply appended instead of united. The last column starts at 0.15 +
    // 5 * 0.12 = 0.75 and ends at 0.82, inside the frame's inner edge at 0.925.
    QPainterPath path = stroked(roundedRect({0.04, 0.22, 0.92, 0.56}, 0.08), 0.07);
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 6; ++column)
            path.addRect(QRectF(0.15 + column * 0.12, 0.32 + row * 0.13, 0.07, 0.07));
    path.addRoundedRect(QRectF(0.27, 0.6, 0.46, 0.07), 0.03, 0.03);
    return path;
}

QPainterPath pointingHand() {
    QPainterPath path = roundedRect({0.3, 0.42, 0.5, 0.5}, 0.16);
    QPainterPath finger = stroked(segment({0.4, 0.5}, {0.16, 0.12}), 0.13);
    // The finger and thumb overlap the palm; uniting them gives one silhouette, without inner
    // edges that could show up in the fill.
    return path.united(finger).united(stroked(segment({0.78, 0.58}, {0.88, 0.46}), 0.11));
}

QPainterPath brainProfile() {
    QPainterPath head(QPointF(0.3, 0.95));
    head.lineTo(0.3, 0.75);
    head.cubicTo(0.05, 0.6, 0.05, 0.1, 0.5, 0.06);
    head.cubicTo(0.85, 0.04, 0.95, 0.35, 0.85, 0.5);
    head.lineTo(0.92, 0.62);
    head.lineTo(0.84, 0.66);
    head.cubicTo(0.84, 0.82, 0.78, 0.84, 0.64, 0.82);
    head.lineTo(0.64, 0.95);
    // The head is left open at the neck: it is not closed, so no line joins its two ends at y
    // 0.95.
    QPainterPath path = stroked(head, 0.07);
    QPainterPath brain(QPointF(0.32, 0.42));
    brain.cubicTo(0.3, 0.25, 0.55, 0.2, 0.6, 0.3);
    brain.cubicTo(0.72, 0.3, 0.72, 0.48, 0.6, 0.5);
    // Starts a second, separate line, so the stroke does not connect it to the end of the curve
    // before.
    brain.moveTo(0.45, 0.3);
    brain.lineTo(0.45, 0.5);
    return path.united(stroked(brain, 0.06));
}

QPainterPath documentText() {
    QPainterPath page(QPointF(0.2, 0.06));
    page.lineTo(0.58, 0.06);
    page.lineTo(0.8, 0.28);
    page.lineTo(0.8, 0.94);
    page.lineTo(0.2, 0.94);
    page.closeSubpath();
    QPainterPath path = stroked(page, 0.07);
    // Three text lines at y 0.46, 0.61 and 0.76, kept below the corner cut that ends at 0.28.
    for (int line = 0; line < 3; ++line)
        path = path.united(
            stroked(segment({0.34, 0.46 + line * 0.15}, {0.66, 0.46 + line * 0.15}), 0.06));
    return path;
}

QPainterPath speechBubble() {
    QPainterPath bubble = ellipse({0.5, 0.44}, 0.42, 0.34);
    QPainterPath tail(QPointF(0.22, 0.66));
    tail.lineTo(0.12, 0.9);
    tail.lineTo(0.42, 0.76);
    tail.closeSubpath();
    // The tail joins the bubble before stroking. Stroking them apart would leave the edge between
    // them visible.
    return stroked(bubble.united(tail), 0.07);
}

QPainterPath briefcase() {
    QPainterPath path = stroked(roundedRect({0.06, 0.3, 0.88, 0.58}, 0.08), 0.07);
    path = path.united(stroked(roundedRect({0.36, 0.14, 0.28, 0.16}, 0.04), 0.07));
    return path.united(stroked(segment({0.08, 0.54}, {0.92, 0.54}), 0.05));
}

QPainterPath filledCircleWithCheck() {
    QPainterPath path = ellipse({0.5, 0.5}, 0.46, 0.46);
    // The tick is cut out as a hole, so whatever was painted behind the symbol shows through it
    // and no second colour is needed.
    return path.subtracted(checkmark(1.0, {0.5, 0.5}, 0.09));
}

QPainterPath microphone() {
    QPainterPath path = roundedRect({0.36, 0.04, 0.28, 0.56}, 0.14);
    QPainterPath stand;
    // Qt measures angles counterclockwise from the right, so starting at 180 and sweeping 180 runs
    // from the left through the bottom: a cradle under the capsule. Its lowest point is 0.2 + 0.52
    // = 0.72, just where the stem begins. Without arcMoveTo(), arcTo() would first draw a line
    // from the origin.
    stand.arcMoveTo(QRectF(0.22, 0.2, 0.56, 0.52), 180);
    stand.arcTo(QRectF(0.22, 0.2, 0.56, 0.52), 180, 180);
    stand.moveTo(0.5, 0.72);
    stand.lineTo(0.5, 0.9);
    stand.moveTo(0.36, 0.92);
    stand.lineTo(0.64, 0.92);
    return path.united(stroked(stand, 0.07));
}

QPainterPath accessibilityFigure() {
    QPainterPath path = stroked(ellipse({0.5, 0.5}, 0.44, 0.44), 0.06);
    path = path.united(ellipse({0.5, 0.26}, 0.07, 0.07));
    QPainterPath body(QPointF(0.26, 0.38));
    // Arms, trunk with one leg, and the other leg are three lines; both legs start from the hip at
    // (0.5, 0.58).
    body.lineTo(0.74, 0.38);
    body.moveTo(0.5, 0.4);
    body.lineTo(0.5, 0.58);
    body.lineTo(0.38, 0.78);
    body.moveTo(0.5, 0.58);
    body.lineTo(0.62, 0.78);
    return path.united(stroked(body, 0.07));
}

QPainterPath shieldOutline() {
    QPainterPath shield(QPointF(0.5, 0.04));
    shield.lineTo(0.88, 0.18);
    // The two curves mirror each other about x 0.5 (0.88 and 0.12, 0.72 and 0.28), so a change to
    // one needs the same change to the other.
    shield.cubicTo(0.88, 0.62, 0.72, 0.84, 0.5, 0.96);
    shield.cubicTo(0.28, 0.84, 0.12, 0.62, 0.12, 0.18);
    shield.closeSubpath();
    return shield;
}

QPainterPath lockShield() {
    QPainterPath path = stroked(shieldOutline(), 0.06);
    path = path.united(roundedRect({0.36, 0.46, 0.28, 0.22}, 0.03));
    QPainterPath shackle;
    shackle.arcMoveTo(QRectF(0.4, 0.32, 0.2, 0.26), 180);
    // The negative sweep goes from the left over the top, the opposite of the microphone's stand.
    // The arch ends at y 0.45, and half its 0.05 stroke carries it past the lock body's top at
    // 0.46, so the parts join.
    shackle.arcTo(QRectF(0.4, 0.32, 0.2, 0.26), 180, -180);
    return path.united(stroked(shackle, 0.05));
}

QPainterPath checkmarkSeal() {
    QPainterPath seal;
    constexpr int points = 24;
    for (int i = 0; i < points; ++i) {
        // Corners are 15 degrees apart and alternate between radius 0.48 and 0.41, which makes 12
        // teeth. The number of points has to stay even, or two outer corners would meet where the
        // outline closes.
        const double angle = i * 2 * M_PI / points;
        const double r = i % 2 == 0 ? 0.48 : 0.41;
        const QPointF p(0.5 + std::sin(angle) * r, 0.5 - std::cos(angle) * r);
        if (i == 0)
            seal.moveTo(p);
        else
            seal.lineTo(p);
    }
    seal.closeSubpath();
    return seal.subtracted(checkmark(0.9, {0.5, 0.5}, 0.08));
}

QPainterPath wandAndStars() {
    QPainterPath path = stroked(segment({0.1, 0.9}, {0.62, 0.38}), 0.09);
    path = path.united(star({0.78, 0.2}, 0.16));
    path = path.united(star({0.36, 0.16}, 0.1));
    return path.united(star({0.84, 0.6}, 0.1));
}

}  // namespace

QPainterPath symbolPath(std::string_view name) {
    if (name == "keyboard") return keyboard();
    if (name == "hand.point.up.left.fill") return pointingHand();
    if (name == "brain.head.profile") return brainProfile();
    if (name == "doc.text") return documentText();
    if (name == "message") return speechBubble();
    if (name == "briefcase") return briefcase();
    if (name == "checkmark.circle.fill") return filledCircleWithCheck();
    if (name == "circle") return stroked(ellipse({0.5, 0.5}, 0.44, 0.44), 0.07);
    if (name == "mic.fill") return microphone();
    if (name == "accessibility") return accessibilityFigure();
    if (name == "lock.shield") return lockShield();
    if (name == "checkmark.seal.fill") return checkmarkSeal();
    if (name == "wand.and.stars") return wandAndStars();
    // The namespace is spelled out because the plain name would call this same function and
    // recurse without end.
    return drav::symbolPath(name);
}

void drawSymbol(QPainter& painter, std::string_view name, const QRectF& box, const QBrush& brush) {
    const QPainterPath unit = symbolPath(name);
    if (unit.isEmpty()) return;
    // A point is scaled first and moved second: with a box at (7, 7) and 22 square, (0.5, 0.5)
    // lands on (18, 18). The path is mapped and the painter left alone, so a gradient brush keeps
    // the caller's coordinates.
    const QTransform toBox =
        QTransform::fromTranslate(box.x(), box.y()).scale(box.width(), box.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(brush);
    painter.drawPath(toBox.map(unit));
    painter.restore();
}

}  // namespace drav::onboarding
