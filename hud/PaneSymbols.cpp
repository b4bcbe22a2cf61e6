/*
 * Builds symbols as vector paths in a unit square, x to the right and y down, and finds them by
 * name. The drawing functions take no arguments and combine basic shapes: strokes become filled
 * bands through outline(), parts are joined with united(), and openings are cut with subtracted().
 * paneSymbolPath() is the way in; it looks the name up in a table and runs the function found
 * there. The result stays in unit coordinates, so scaling and colour are left to the caller.
 */
#include <cmath>
#include <map>

#include "hud/SymbolShapes.h"

namespace drav {
namespace {

using namespace symbolShapes;

// Outline drawings use this pen: about 1.3 px at the 15 px of a card title.
constexpr double lineWidth = 0.085;

QPainterPath segment(QPointF from, QPointF to) {
    return polyline({from, to});
}

// A pie slice of the ellipse in `box`, Qt's angles.
QPainterPath slice(const QRectF& box, double startDegrees, double sweepDegrees) {
    // Starting at the centre makes arcTo() draw the first radius to the start of the arc, and
    // closing the path draws the second one. Angles start at three o'clock and run
    // counter-clockwise.
    QPainterPath path(box.center());
    path.arcTo(box, startDegrees, sweepDegrees);
    path.closeSubpath();
    return flattened(path);
}

// A check mark centred on `centre`, `scale` wide units, as a band `width` thick.
QPainterPath tick(double scale, QPointF centre, double width) {
    // Only the offsets are scaled, not the centre or the band: at scale 1 the points span 0.42
    // across and 0.3 down. A caller that shrinks the mark has to thin `width` itself, as
    // checkmarkSeal() does with 0.9 and 0.09.
    return outline(
        polyline({centre + QPointF(-0.2, 0.0) * scale, centre + QPointF(-0.05, 0.15) * scale,
                  centre + QPointF(0.22, -0.15) * scale}),
        width);
}

// A star of `points` rays, the inner corners at `inner` of the radius.
QPainterPath star(QPointF centre, double radius, int points, double inner) {
    QPainterPath path;
    for (int i = 0; i < 2 * points; ++i) {
        // Corners alternate between outer and inner, starting straight up. Four rays give eight
        // corners 45° apart; with radius 0.16 and inner 0.3, the inner ones lie at 0.048.
        const double angle = i * M_PI / points;
        const double r = i % 2 == 0 ? radius : radius * inner;
        const QPointF p = centre + QPointF(std::sin(angle) * r, -std::cos(angle) * r);
        if (i == 0)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
    path.closeSubpath();
    return path;
}

// ----- Sign-in card -----

QPainterPath arrowRight() {
    QPainterPath path = outline(segment({0.12, 0.5}, {0.86, 0.5}), 0.12);
    // The parts are united, not just added to one path: under Qt's default odd-even fill,
    // overlapping areas would turn into holes.
    return path.united(outline(polyline({{0.52, 0.18}, {0.86, 0.5}, {0.52, 0.82}}), 0.12));
}

QPainterPath paperplane() {
    // The nose (0.96, 0.06) and the notch (0.44, 0.58) are also corners of the wedge below, so
    // they have to move together in both polygons.
    const QPainterPath plane = polygon({{0.04, 0.46}, {0.96, 0.06}, {0.62, 0.94}, {0.44, 0.58}});
    // The fold: a thin wedge cut from the wing.
    return plane.subtracted(polygon({{0.44, 0.58}, {0.96, 0.06}, {0.4, 0.52}}));
}

// ----- Insights pane -----

QPainterPath clockOutline() {
    QPainterPath path = outline(circle({0.5, 0.5}, 0.42), 0.1);
    return path.united(outline(polyline({{0.5, 0.26}, {0.5, 0.5}, {0.68, 0.6}}), 0.1));
}

QPainterPath speedometer() {
    // The box is centred on (0.5, 0.58), where the needle starts and the hub sits. The arc runs
    // from 20° below the horizontal on the right over the top to 20° below it on the left.
    QPainterPath path = outline(arc(QRectF(0.06, 0.14, 0.88, 0.88), -20, 220), 0.1);
    path = path.united(outline(segment({0.5, 0.58}, {0.72, 0.34}), 0.1));
    return path.united(circle({0.5, 0.58}, 0.08));
}

QPainterPath barChartOnAxis() {
    // All three bars end at y 0.84 (0.5 + 0.34, 0.14 + 0.7, 0.34 + 0.5), which leaves a gap of
    // 0.04 above the axis.
    QPainterPath path = roundedRect(0.14, 0.5, 0.16, 0.34, 0.03);
    path = path.united(roundedRect(0.42, 0.14, 0.16, 0.7, 0.03));
    path = path.united(roundedRect(0.7, 0.34, 0.16, 0.5, 0.03));
    return path.united(roundedRect(0.04, 0.88, 0.92, 0.07, 0.035));
}

QPainterPath pieChart() {
    // Three quarters, and the last quarter pulled out to the top right.
    const QPainterPath rest = slice(QRectF(0.06, 0.1, 0.84, 0.84), 90, 270);
    // This box is shifted by 0.06 to the right and up, which moves the slice's centre from (0.48,
    // 0.52) to (0.54, 0.46) and opens the gap between the two parts.
    return rest.united(slice(QRectF(0.12, 0.04, 0.84, 0.84), 0, 90));
}

QPainterPath textBubble() {
    QPainterPath bubble = roundedRect(0.04, 0.1, 0.92, 0.64, 0.22);
    bubble = bubble.united(polygon({{0.18, 0.66}, {0.12, 0.94}, {0.42, 0.72}}));
    // The text lines are cut out of the bubble, so whatever lies behind the symbol shows through
    // them.
    QPainterPath lines = roundedRect(0.24, 0.3, 0.52, 0.08, 0.04);
    lines = lines.united(roundedRect(0.24, 0.46, 0.36, 0.08, 0.04));
    return bubble.subtracted(lines);
}

// ----- Settings pane -----

QPainterPath keyboard() {
    QPainterPath path = outline(roundedRect(0.04, 0.2, 0.92, 0.6, 0.1), lineWidth);
    // Keys start every 0.16 from x 0.13, so the fifth ends at 0.87, inside the frame. The second
    // row ends at y 0.54, above the space bar at 0.6.
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 5; ++column)
            path =
                path.united(roundedRect(0.13 + column * 0.16, 0.31 + row * 0.14, 0.1, 0.09, 0.02));
    return path.united(roundedRect(0.27, 0.6, 0.46, 0.08, 0.03));
}

QPainterPath brainProfile() {
    // A head facing right, open at the neck, with a brain in it.
    QPainterPath head(QPointF(0.3, 0.95));
    // The path is never closed: closeSubpath() would draw a line across the neck.
    head.lineTo(0.3, 0.75);
    head.cubicTo(0.05, 0.6, 0.05, 0.1, 0.5, 0.06);
    head.cubicTo(0.85, 0.04, 0.95, 0.35, 0.85, 0.5);
    head.lineTo(0.92, 0.62);
    head.lineTo(0.84, 0.66);
    head.cubicTo(0.84, 0.82, 0.78, 0.84, 0.64, 0.82);
    head.lineTo(0.64, 0.95);
    // The brain: a cloud of lobes split down the middle.
    QPainterPath brain = circle({0.4, 0.36}, 0.12);
    brain = brain.united(circle({0.52, 0.29}, 0.12));
    brain = brain.united(circle({0.61, 0.39}, 0.1));
    brain = brain.united(circle({0.5, 0.45}, 0.1));
    // The zigzag is cut before the head is added, so it can only split the lobes.
    brain = brain.subtracted(
        outline(polyline({{0.5, 0.2}, {0.46, 0.3}, {0.51, 0.4}, {0.47, 0.52}}), 0.045));
    return outline(head, lineWidth).united(brain);
}

QPainterPath horizontalKey() {
    // The shaft starts at 0.4, inside the ring that ends at 0.45, and the teeth start inside the
    // shaft, so the union leaves no seams.
    QPainterPath path = circle({0.25, 0.5}, 0.2).subtracted(circle({0.22, 0.5}, 0.07));
    path = path.united(roundedRect(0.4, 0.44, 0.56, 0.12, 0.03));
    path = path.united(roundedRect(0.68, 0.5, 0.09, 0.2, 0.02));
    return path.united(roundedRect(0.83, 0.5, 0.09, 0.15, 0.02));
}

QPainterPath shieldShape() {
    QPainterPath shield(QPointF(0.5, 0.06));
    // The right half comes first and the left one mirrors it about x 0.5 (0.86 and 0.14, 0.72 and
    // 0.28); a change to one side needs its counterpart.
    shield.lineTo(0.86, 0.19);
    shield.cubicTo(0.86, 0.62, 0.72, 0.83, 0.5, 0.94);
    shield.cubicTo(0.28, 0.83, 0.14, 0.62, 0.14, 0.19);
    shield.closeSubpath();
    return shield;
}

QPainterPath lockShield() {
    QPainterPath path = outline(shieldShape(), lineWidth);
    path = path.united(roundedRect(0.34, 0.45, 0.32, 0.25, 0.04));
    // The half circle ends at y 0.3 + 0.15 = 0.45, exactly the top of the lock's body.
    return path.united(outline(arc(QRectF(0.39, 0.3, 0.22, 0.3), 0, 180), 0.07));
}

QPainterPath macWindow() {
    QPainterPath path = outline(roundedRect(0.06, 0.14, 0.88, 0.72, 0.1), lineWidth);
    // The title bar, filled: round at the top, square where it meets the window.
    path = path.united(roundedRect(0.06, 0.14, 0.88, 0.22, 0.1));
    // Covers y 0.26 to 0.36, where the rounded bar above has its lower corners, and so squares
    // them off.
    return path.united(roundedRect(0.06, 0.26, 0.88, 0.1, 0));
}

QPainterPath infoCircle() {
    QPainterPath path = outline(circle({0.5, 0.5}, 0.42), 0.09);
    path = path.united(circle({0.5, 0.3}, 0.065));
    return path.united(roundedRect(0.445, 0.42, 0.11, 0.32, 0.05));
}

QPainterPath exclamationBubble() {
    QPainterPath bubble = roundedRect(0.06, 0.08, 0.88, 0.66, 0.24);
    // The tail joins the body before the outline is taken; outlining them separately would leave a
    // line across the joint.
    bubble = bubble.united(polygon({{0.22, 0.66}, {0.14, 0.94}, {0.44, 0.72}}));
    QPainterPath path = outline(bubble, lineWidth);
    path = path.united(roundedRect(0.455, 0.2, 0.09, 0.28, 0.045));
    return path.united(circle({0.5, 0.59}, 0.055));
}

QPainterPath checkmarkCircleFill() {
    return circle({0.5, 0.5}, 0.46).subtracted(tick(1.0, {0.5, 0.5}, 0.1));
}

QPainterPath checkmark() {
    return outline(polyline({{0.14, 0.52}, {0.4, 0.78}, {0.86, 0.24}}), 0.15);
}

QPainterPath exclamationmark() {
    return roundedRect(0.41, 0.06, 0.18, 0.6, 0.09).united(circle({0.5, 0.85}, 0.1));
}

// ----- Local model section -----

QPainterPath arrowDownCircleFill() {
    QPainterPath arrow = outline(segment({0.5, 0.24}, {0.5, 0.72}), 0.11);
    arrow = arrow.united(outline(polyline({{0.3, 0.52}, {0.5, 0.72}, {0.7, 0.52}}), 0.11));
    return circle({0.5, 0.5}, 0.46).subtracted(arrow);
}

QPainterPath checkmarkSeal() {
    // The ratio places the inner corners at radius 0.41 against 0.48 outside, so twelve rays give
    // a shallow scalloped edge.
    const QPainterPath seal = star({0.5, 0.5}, 0.48, 12, 0.41 / 0.48);
    return seal.subtracted(tick(0.9, {0.5, 0.5}, 0.09));
}

// ----- Onboarding -----

QPainterPath speechBubble() {
    QPainterPath bubble = ellipse({0.5, 0.44}, 0.42, 0.34);
    bubble = bubble.united(polygon({{0.22, 0.66}, {0.12, 0.9}, {0.42, 0.76}}));
    return outline(bubble, lineWidth);
}

QPainterPath briefcase() {
    QPainterPath path = outline(roundedRect(0.06, 0.3, 0.88, 0.58, 0.08), lineWidth);
    // The handle's lower edge, 0.14 + 0.16 = 0.3, lies on the top edge of the case, so the two
    // bands merge.
    path = path.united(outline(roundedRect(0.36, 0.14, 0.28, 0.16, 0.04), lineWidth));
    return path.united(outline(segment({0.08, 0.54}, {0.92, 0.54}), 0.06));
}

QPainterPath accessibilityFigure() {
    QPainterPath path = outline(circle({0.5, 0.5}, 0.44), 0.07);
    path = path.united(circle({0.5, 0.26}, 0.075));
    // One path with three separate strokes: the arms, the spine with one leg, and the other leg
    // from the same hip at (0.5, 0.58). The spine starts 0.02 below the arms, which their band of
    // 0.08 covers.
    QPainterPath body(QPointF(0.26, 0.38));
    body.lineTo(0.74, 0.38);
    body.moveTo(0.5, 0.4);
    body.lineTo(0.5, 0.58);
    body.lineTo(0.38, 0.78);
    body.moveTo(0.5, 0.58);
    body.lineTo(0.62, 0.78);
    return path.united(outline(body, 0.08));
}

QPainterPath wandAndStars() {
    QPainterPath path = outline(segment({0.1, 0.9}, {0.62, 0.38}), 0.09);
    path = path.united(star({0.78, 0.2}, 0.16, 4, 0.3));
    path = path.united(star({0.36, 0.16}, 0.1, 4, 0.3));
    return path.united(star({0.84, 0.6}, 0.1, 4, 0.3));
}

}  // namespace

QPainterPath paneSymbolPath(std::string_view name) {
    using Drawing = QPainterPath (*)();
    // Built on the first call and kept. The keys are views of string literals, which live as long
    // as the program; a key made from a temporary string would dangle.
    static const std::map<std::string_view, Drawing> drawings = {
        {"arrow.right", arrowRight},
        {"paperplane.fill", paperplane},
        {"clock", clockOutline},
        {"speedometer", speedometer},
        {"chart.bar.xaxis", barChartOnAxis},
        {"chart.pie.fill", pieChart},
        {"text.bubble.fill", textBubble},
        {"keyboard", keyboard},
        {"brain.head.profile", brainProfile},
        {"key.horizontal", horizontalKey},
        {"lock.shield", lockShield},
        {"macwindow", macWindow},
        {"info.circle", infoCircle},
        {"exclamationmark.bubble", exclamationBubble},
        {"checkmark.circle.fill", checkmarkCircleFill},
        {"circle",
         [] {
             // The lambda captures nothing, which is what lets it convert to the plain function
             // pointer the table stores.
             return outline(circle({0.5, 0.5}, 0.44), 0.08);
         }},
        {"checkmark", checkmark},
        {"exclamationmark", exclamationmark},
        {"arrow.down.circle.fill", arrowDownCircleFill},
        {"checkmark.seal.fill", checkmarkSeal},
        {"message", speechBubble},
        {"briefcase", briefcase},
        {"accessibility", accessibilityFigure},
        {"wand.and.stars", wandAndStars},
    };
    const auto found = drawings.find(name);
    // The match is exact, and an unknown name gives an empty path instead of an error. The path
    // itself is built anew on each call; only the table is kept.
    return found == drawings.end() ? QPainterPath() : found->second();
}

}  // namespace drav
