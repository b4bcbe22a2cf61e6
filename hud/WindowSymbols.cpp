/*
 * Draws the windows' symbols as vector paths, looked up by name. Shapes are laid out in a unit
 * square with y growing downward, so a path is about one unit wide until the caller scales it. A
 * drawing joins simple shapes with united(), cuts holes with subtracted() and turns lines into
 * bands with outline(). windowSymbolPath() finds the drawing in a fixed table and runs it on the
 * spot; only the table is kept between calls.
 */
#include <map>

#include "hud/SymbolShapes.h"

namespace drav {
namespace {

using namespace symbolShapes;

// A four-pointed sparkle with slightly curved sides.
QPainterPath sparkle(QPointF c, double r) {
    // Control points sit this far from the centre on both axes, which pulls the sides inward: for
    // r = 0.38 it is about 0.06. A larger factor makes the star fatter.
    const double k = 0.16 * r;
    QPainterPath path(QPointF(c.x(), c.y() - r));
    path.quadTo(c.x() + k, c.y() - k, c.x() + r, c.y());
    path.quadTo(c.x() + k, c.y() + k, c.x(), c.y() + r);
    path.quadTo(c.x() - k, c.y() + k, c.x() - r, c.y());
    path.quadTo(c.x() - k, c.y() - k, c.x(), c.y() - r);
    path.closeSubpath();
    return flattened(path);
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
    // The finger runs down to y 0.8, well into the palm that starts at 0.56, so the union has no
    // gap between them.
    QPainterPath path = roundedRect(0.37, 0.3, 0.16, 0.5, 0.08);
    path = path.united(roundedRect(0.3, 0.56, 0.54, 0.42, 0.15));
    return path.united(ellipse({0.29, 0.72}, 0.07, 0.15, -30));
}

// Two arcs above the fingertip of hand(). Their centre (0.45, 0.3) is the middle of the finger's
// top edge, so moving the finger means moving the rings too.
QPainterPath tapRings() {
    QPainterPath rings;
    for (const double radius : {0.15, 0.26}) {
        const QRectF box(0.45 - radius, 0.3 - radius, 2 * radius, 2 * radius);
        // Moving to the arc's start first keeps arcTo() from drawing a line from the previous
        // ring. From 35 degrees, a sweep of 110 ends at 145, symmetric about straight up.
        rings.arcMoveTo(box, 35);
        rings.arcTo(box, 35, 110);
    }
    return outline(rings, 0.055);
}

QPainterPath handTap(bool filled) {
    // Only the hand differs between the two variants; the rings are bands in both.
    const QPainterPath body = filled ? hand() : outline(hand(), 0.06);
    return body.united(tapRings());
}

// The same hand with its finger stretched, turned to point up and to the left.
QPainterPath pointingHand() {
    const QPainterPath stretched = hand().united(roundedRect(0.37, 0.1, 0.16, 0.4, 0.08));
    // The calls apply to points in reverse order: the hand's middle moves to the origin, turns 35
    // degrees counterclockwise, then moves to the centre of the square. The fingertip (0.45, 0.1)
    // lands near (0.14, 0.19).
    QTransform turn;
    turn.translate(0.5, 0.5);
    turn.rotate(-35);
    turn.translate(-0.57, -0.56);
    return turn.map(stretched);
}

QPainterPath tortoise() {
    QPainterPath shell(QPointF(0.1, 0.68));
    shell.cubicTo(0.12, 0.2, 0.76, 0.2, 0.8, 0.68);
    // Closing the curve gives the shell its flat underside at y 0.68; the legs start above it at
    // 0.6 and reach 0.84.
    shell.closeSubpath();
    QPainterPath path = flattened(shell);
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
    // Bar and dot are joined first and cut out together, so the background shows through the mark.
    QPainterPath mark = roundedRect(0.455, 0.34, 0.09, 0.32, 0.045);
    mark = mark.united(ellipse({0.5, 0.76}, 0.055, 0.055));
    return path.subtracted(mark);
}

QPainterPath house() {
    QPainterPath roof = polygon({{0.5, 0.08}, {0.95, 0.5}, {0.05, 0.5}});
    QPainterPath body = roundedRect(0.17, 0.42, 0.66, 0.5, 0.06);
    QPainterPath path = roof.united(outline(roof, 0.08)).united(body);
    // The door ends at y 0.94, below the wall's bottom edge at 0.92, so the cut is open at the
    // bottom and leaves no sliver of wall.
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
    return path.united(flattened(body));
}

QPainterPath personCircle() {
    QPainterPath disc = ellipse({0.5, 0.5}, 0.46, 0.46);
    QPainterPath figure = ellipse({0.5, 0.38}, 0.15, 0.15);
    QPainterPath shoulders;
    shoulders.moveTo(0.2, 0.82);
    shoulders.cubicTo(0.25, 0.55, 0.75, 0.55, 0.8, 0.82);
    shoulders.closeSubpath();
    // Head and shoulders are a hole in the disc. The shoulders' lower corners lie about 0.44 from
    // the centre, inside the radius of 0.46, so a thin rim remains around them.
    return disc.subtracted(figure.united(flattened(shoulders)));
}

QPainterPath gear() {
    QPainterPath teeth;
    for (int i = 0; i < 8; ++i) {
        QTransform turn;
        turn.translate(0.5, 0.5);
        turn.rotate(i * 45.0);
        // The tooth is defined around the origin, pointing up, so that it turns about the gear's
        // centre before being moved there. It spans radii 0.28 to 0.48 and so overlaps the 0.35
        // disc by 0.07.
        teeth = teeth.united(turn.map(roundedRect(-0.08, -0.48, 0.16, 0.2, 0.03)));
    }
    QPainterPath path = ellipse({0.5, 0.5}, 0.35, 0.35).united(teeth);
    return path.subtracted(ellipse({0.5, 0.5}, 0.14, 0.14));
}

QPainterPath microphone() {
    QPainterPath path = roundedRect(0.33, 0.04, 0.34, 0.56, 0.17);
    QPainterPath cup;
    cup.moveTo(0.18, 0.42);
    // The cup's lowest point is at y 0.75, so the stem starting at 0.72 meets it and runs on into
    // the foot at 0.88.
    cup.cubicTo(0.18, 0.86, 0.82, 0.86, 0.82, 0.42);
    path = path.united(outline(cup, 0.08));
    path = path.united(roundedRect(0.46, 0.72, 0.08, 0.2, 0.03));
    return path.united(roundedRect(0.3, 0.88, 0.4, 0.08, 0.04));
}

QPainterPath tray() {
    // The first point is repeated at the end to bring the rim back to its start.
    QPainterPath rim = polyline(
        {{0.2, 0.2}, {0.8, 0.2}, {0.94, 0.6}, {0.94, 0.86}, {0.06, 0.86}, {0.06, 0.6}, {0.2, 0.2}});
    QPainterPath path = outline(rim, 0.08);
    return path.united(outline(
        polyline({{0.06, 0.6}, {0.34, 0.6}, {0.4, 0.7}, {0.6, 0.7}, {0.66, 0.6}, {0.94, 0.6}}),
        0.08));
}

QPainterPath pageWithLines(bool folded) {
    // The folded page has its top right corner cut off diagonally; the other is a plain rounded
    // sheet. The text lines are the same for both.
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
    // The back bubble loses the front one plus a band around it, which leaves a gap of half the
    // band, 0.05, between them. The front is added afterwards, and its tail is already part of it,
    // so the gap follows the tail too.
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
    // Joined before outlining, so no line crosses the bulb where the neck begins.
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
    // Bold enough to read at 10 px: a capsule button draws it at its caption size.
    QPainterPath path = outline(arc(QRectF(0.13, 0.2, 0.68, 0.68), 80, 290), 0.13);
    // The arrowhead's middle, y 0.205, matches the arc's end at 80 degrees: 0.54 - 0.34 * sin 80.
    // Change the arc's box or start angle and the head has to move with it.
    return path.united(polygon({{0.5, 0.03}, {0.8, 0.205}, {0.5, 0.38}}));
}

QPainterPath textformat() {
    QPainterPath big = outline(polyline({{0.04, 0.84}, {0.3, 0.16}, {0.56, 0.84}}), 0.09);
    // The crossbar's ends at x 0.14 and 0.46 fall on the letter's slanting legs at that height.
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
    // The front page's whole area is removed from the back one before its outline is added;
    // otherwise the back page's lines would show through it.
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

}  // namespace

// An unknown name gives an empty path, not an error. The path is built anew on each call, so code
// that paints often may want to keep it.
QPainterPath windowSymbolPath(std::string_view name) {
    using Drawing = QPainterPath (*)();
    // Built once, on the first call. The keys are views of string literals, which live as long as
    // the program; a key made from a temporary string would dangle.
    static const std::map<std::string_view, Drawing> drawings = {
        {"pawprint.fill", pawprint},
        {"sparkles", sparkles},
        {"hand.tap", [] { return handTap(false); }},
        {"hand.tap.fill", [] { return handTap(true); }},
        {"hand.point.up.left.fill", pointingHand},
        {"tortoise.fill", tortoise},
        {"exclamationmark.triangle.fill", warningTriangle},
        {"house.fill", house},
        {"chart.bar.fill", barChart},
        {"person.fill", person},
        {"person.crop.circle.fill", personCircle},
        {"gearshape.fill", gear},
        {"mic.fill", microphone},
        {"stop.fill", [] { return roundedRect(0.14, 0.14, 0.72, 0.72, 0.12); }},
        {"tray", tray},
        {"doc.text", [] { return pageWithLines(true); }},
        {"note.text", [] { return pageWithLines(false); }},
        {"bubble.left.and.bubble.right", bubbles},
        {"checklist", checklist},
        {"envelope", envelope},
        {"lightbulb", lightbulb},
        {"chevron.left.forwardslash.chevron.right", codeBrackets},
        {"arrow.clockwise", arrowClockwise},
        {"textformat", textformat},
        {"clock.fill", clock},
        {"calendar", calendar},
        {"bolt.fill", bolt},
        {"doc.on.doc", copyPages},
        {"trash", trash},
    };
    const auto found = drawings.find(name);
    return found == drawings.end() ? QPainterPath() : found->second();
}

}  // namespace drav
