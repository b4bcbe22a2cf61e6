/*
 * Makes the application icon, a white paw on a rounded gradient tile, as pixels and as SVG text.
 * Both forms take their shapes from tileRadius and pawPath, which work in proportion to the box,
 * so the icon looks alike at any size. The gradient is the exception: its stops are written once
 * in tileGradient and again in appIconSvg, and the two have to be changed together.
 */
#include "hud/AppIcon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cstdio>

#include "hud/Symbols.h"
#include "hud/Theme.h"

namespace drav {
namespace {

// The tile fills the icon's square, as the logo's does.
double tileRadius(const QRectF& tile) {
    return tile.width() * 0.22;
}

// The paw fills a little over half the tile, centred, as on the window's logo.
QRectF pawRect(const QRectF& box) {
    // A box of 100 gives a side of 56, from 22 to 78 on both axes.
    const double side = box.width() * 0.56;
    return QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
}

QLinearGradient tileGradient(const QRectF& tile) {
    QLinearGradient gradient(tile.topLeft(), tile.bottomRight());
    gradient.setColorAt(0, themeCoral());
    gradient.setColorAt(0.5, themePink());
    gradient.setColorAt(1, themeViolet());
    return gradient;
}

std::string number(double value) {
    char text[32];
    // Two decimals are always printed, so the trimming below stops at the decimal point at the
    // latest and cannot eat the zeros of a whole number: "100.00" becomes "100." and then "100".
    std::snprintf(text, sizeof text, "%.2f", value);
    std::string result = text;
    // "12.50" -> "12.5", "3.00" -> "3": shorter files, same shapes.
    result.erase(result.find_last_not_of('0') + 1);
    if (result.back() == '.') result.pop_back();
    // A tiny negative value such as -0.001 prints as "-0.00" and is trimmed to "-0".
    return result == "-0" ? "0" : result;
}

std::string hexColor(const QColor& color) {
    // HexRgb gives "#rrggbb" and drops any alpha.
    return color.name(QColor::HexRgb).toStdString();
}

// SVG path data of `path`: its moves, lines and cubic curves as they are.
std::string pathData(const QPainterPath& path) {
    // Qt stores a cubic curve as three elements in a row: the first control point, then two data
    // elements with the second control point and the end. So "C" is written once and the data
    // elements only append their numbers: a curve from 0,0 by 1,2 and 3,4 to 5,6 becomes "M0 0C1 2
    // 3 4 5 6". No closing command is written; filling closes each subpath by itself.
    std::string data;
    for (int i = 0; i < path.elementCount(); ++i) {
        const auto element = path.elementAt(i);
        switch (element.type) {
            case QPainterPath::MoveToElement:
                data += "M" + number(element.x) + " " + number(element.y);
                break;
            case QPainterPath::LineToElement:
                data += "L" + number(element.x) + " " + number(element.y);
                break;
            case QPainterPath::CurveToElement:
                data += "C" + number(element.x) + " " + number(element.y);
                break;
            case QPainterPath::CurveToDataElement:
                data += " " + number(element.x) + " " + number(element.y);
                break;
        }
    }
    return data;
}

QPainterPath pawPath(const QRectF& box) {
    const QRectF paw = pawRect(box);
    // Maps the unit square onto the paw's rectangle. Qt applies the call made last to the points
    // first, so they are scaled and then moved: in a box of 100, 0.5 becomes 28 and then 50. With
    // the calls swapped, the offset would be scaled as well.
    QTransform toPaw;
    toPaw.translate(paw.x(), paw.y());
    toPaw.scale(paw.width(), paw.height());
    return toPaw.map(symbolPath("pawprint.fill"));
}

}  // namespace

void drawAppIcon(QPainter& painter, const QRectF& box) {
    // Saved and restored so the caller's brush, pen and render hints come back unchanged.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tileGradient(box));
    painter.drawRoundedRect(box, tileRadius(box), tileRadius(box));
    painter.setBrush(Qt::white);
    painter.drawPath(pawPath(box));
    painter.restore();
}

QImage appIconImage(int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels; without the fill, the corners outside the rounded
    // tile would show them.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    drawAppIcon(painter, QRectF(0, 0, side, side));
    return image;
}

QIcon applicationIcon() {
    // An installed theme icon wins; the drawn one is the fallback. Each size is drawn on its own
    // rather than scaled from one picture, which keeps the small ones sharp. QPixmap needs the
    // QGuiApplication to exist first.
    if (QIcon::hasThemeIcon(QStringLiteral("drav")))
        return QIcon::fromTheme(QStringLiteral("drav"));
    QIcon drawn;
    for (const int side : {16, 22, 24, 32, 48, 64, 128, 256})
        drawn.addPixmap(QPixmap::fromImage(appIconImage(side)));
    return drawn;
}

std::string appIconSvg(int side) {
    const QRectF box(0, 0, side, side);
    const QPainterPath paw = pawPath(box);
    const std::string size = number(side);
    // The viewBox equals the size, so one unit is one pixel and the coordinates of box can be used
    // as they are; userSpaceOnUse makes the gradient read them the same way. With a side of 256 it
    // runs from 0,0 to 256,256. Only rx is given, as SVG takes ry from it. The fill rule is copied
    // from the path, so overlapping parts are filled as in the painted icon.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
           size + "\" height=\"" + size + "\" viewBox=\"0 0 " + size + " " + size +
           "\">\n"
           "  <defs>\n"
           "    <linearGradient id=\"tile\" gradientUnits=\"userSpaceOnUse\" x1=\"" +
           number(box.left()) + "\" y1=\"" + number(box.top()) + "\" x2=\"" + number(box.right()) +
           "\" y2=\"" + number(box.bottom()) +
           "\">\n"
           "      <stop offset=\"0\" stop-color=\"" +
           hexColor(themeCoral()) +
           "\"/>\n"
           "      <stop offset=\"0.5\" stop-color=\"" +
           hexColor(themePink()) +
           "\"/>\n"
           "      <stop offset=\"1\" stop-color=\"" +
           hexColor(themeViolet()) +
           "\"/>\n"
           "    </linearGradient>\n"
           "  </defs>\n"
           "  <rect x=\"" +
           number(box.x()) + "\" y=\"" + number(box.y()) + "\" width=\"" + number(box.width()) +
           "\" height=\"" + number(box.height()) + "\" rx=\"" + number(tileRadius(box)) +
           "\" fill=\"url(#tile)\"/>\n" + "  <path fill=\"#ffffff\" fill-rule=\"" +
           (paw.fillRule() == Qt::WindingFill ? "nonzero" : "evenodd") + "\" d=\"" + pathData(paw) +
           "\"/>\n" + "</svg>\n";
}

}  // namespace drav
