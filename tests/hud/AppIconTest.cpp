/*
 * Compares the two forms of the app icon, the raster from appIconImage and the SVG text from
 * appIconSvg, with the same design. The raster is probed at a few relative spots at several sizes.
 * The SVG is read as XML, its colours are compared with the theme, and its path is parsed back
 * into a QPainterPath and filled beside the one from symbolPath. A last test writes both forms to
 * the screenshot folder.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <map>

#include "hud/AppIcon.h"
#include "hud/Symbols.h"
#include "hud/Theme.h"

namespace drav {
namespace {

// Fractions let one spot serve every size: 0.62 of 48 px is 29.76, which the cast cuts to pixel
// 29.
struct Spot {
    double x, y;  // fractions of the side
    const char* what;
};

TEST(AppIcon, EverySizeIsTheGradientTileWithTheWhitePaw) {
    const Spot transparent{0.01, 0.01, "outside the rounded corner"};
    const Spot white{0.5, 0.62, "the paw's pad"};
    const Spot coral{0.2, 0.08, "the tile's top left, between edge and toes"};
    const Spot violet{0.9, 0.9, "the tile's bottom right"};
    const Spot betweenToes{0.5, 0.33, "between the two middle toes"};
    for (const int side : {16, 48, 512}) {
        SCOPED_TRACE(testing::Message() << side << " px");
        const QImage icon = appIconImage(side);
        // Fatal on a mismatch, because the probes below would read outside a smaller image.
        ASSERT_EQ(icon.size(), QSize(side, side));
        const auto at = [&](const Spot& spot) {
            SCOPED_TRACE(spot.what);
            return icon.pixelColor(int(spot.x * side), int(spot.y * side));
        };
        EXPECT_EQ(at(transparent).alpha(), 0);
        EXPECT_EQ(at(white), QColor(Qt::white));
        const QColor top = at(coral), bottom = at(violet), gap = at(betweenToes);
        EXPECT_EQ(top.alpha(), 255);
        EXPECT_GT(top.red(), 230);
        EXPECT_GT(top.green(), bottom.green()) << "coral above, violet below";
        EXPECT_GT(bottom.blue(), top.blue());
        // White has a green of 255, so a value under 200 means the paw has not filled the gap.
        EXPECT_LT(gap.green(), 200) << "the tile shows between the toes";
    }
}

// SVG path data with absolute M, L and C commands, as the icon writes it.
QPainterPath parsePathData(const QString& data) {
    // Finds only command letters and plain decimals; commas and spaces are skipped. An exponent
    // would be split, 1e-5 giving 1 and -5, so the path data must not use one.
    static const QRegularExpression token(QStringLiteral("[MLC]|-?[0-9.]+"));
    QPainterPath path;
    QChar command;
    std::vector<double> numbers;
    // Draws the pending command only when its count of numbers is exact: 2 for M and L, 6 for C.
    // Anything else is dropped silently, including several points after one letter, and the
    // comparison of the filled shapes then has to show the loss.
    auto flush = [&] {
        if (command == 'M' && numbers.size() == 2) path.moveTo(numbers[0], numbers[1]);
        if (command == 'L' && numbers.size() == 2) path.lineTo(numbers[0], numbers[1]);
        if (command == 'C' && numbers.size() == 6)
            path.cubicTo(numbers[0], numbers[1], numbers[2], numbers[3], numbers[4], numbers[5]);
        numbers.clear();
    };
    for (auto it = token.globalMatch(data); it.hasNext();) {
        const QString piece = it.next().captured();
        if (piece[0].isLetter()) {
            // A letter ends the previous command, so that one is drawn before the new letter
            // replaces it. At the first letter nothing is pending and the call does nothing.
            flush();
            command = piece[0];
        } else {
            numbers.push_back(piece.toDouble());
        }
    }
    // No letter follows the last command, so without this call it would be lost.
    flush();
    return path;
}

QImage fill(const QPainterPath& path, int side, double scale) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    painter.fillPath(path, Qt::white);
    return image;
}

TEST(AppIcon, TheScalableIconIsTheSameTileGradientAndPaw) {
    const QString svg = QString::fromStdString(appIconSvg(256));
    QXmlStreamReader xml(svg);
    std::map<QString, QXmlStreamAttributes> elements;
    // Stops go in a list because their order matters and they share one name; the map keeps only
    // the last element of each name.
    std::vector<QString> stops;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        const QString name = xml.name().toString();
        if (name == "stop")
            stops.push_back(xml.attributes().value("stop-color").toString());
        else
            elements[name] = xml.attributes();
    }
    // The loop also ends at malformed XML, so the error has to be checked before the collected
    // elements mean anything.
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(elements["svg"].value("viewBox").toString(), "0 0 256 256");
    EXPECT_EQ(elements["rect"].value("width").toString(), "256");
    EXPECT_EQ(elements["rect"].value("fill").toString(), "url(#tile)");
    const std::vector<QString> theme{themeCoral().name(), themePink().name(), themeViolet().name()};
    EXPECT_EQ(stops, theme);

    // The paw read back from the file covers what the window's paw covers at that place.
    const QPainterPath written = parsePathData(elements["path"].value("d").toString());
    QPainterPath expected = symbolPath("pawprint.fill");
    // Points are scaled first and then moved: 0.56 * 256 = 143.36 is the scale and 0.22 * 256 =
    // 56.32 the offset. As 0.22 + 0.56 + 0.22 = 1, the margins are equal on both sides.
    expected = QTransform::fromTranslate(0.22 * 256, 0.22 * 256)
                   .scale(0.56 * 256, 0.56 * 256)
                   .map(expected);
    // Half scale fits the 256-unit icon into 128 pixels.
    const QImage a = fill(written, 128, 0.5), b = fill(expected, 128, 0.5);
    int differing = 0, covered = 0;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            covered += qAlpha(b.pixel(x, y)) > 128;
            // Alpha may differ by up to 64 before a pixel counts, which leaves room for small
            // differences along the antialiased edges.
            differing += std::abs(qAlpha(a.pixel(x, y)) - qAlpha(b.pixel(x, y))) > 64;
        }
    // More than 1024 covered pixels are needed. This also keeps the next check meaningful, as its
    // limit of one hundredth is then at least 10 pixels.
    EXPECT_GT(covered, 128 * 128 / 16) << "the paw is a sizeable part of the icon";
    EXPECT_LT(differing, covered / 100);
}

// For the developer to look at: the window-sized icon and the scalable one's file.
TEST(AppIcon, WritesItsScreenshots) {
    QDir().mkpath(DRAV_SCREENSHOT_DIR);
    EXPECT_TRUE(appIconImage(48).save(QStringLiteral(DRAV_SCREENSHOT_DIR "/app-icon-48.png")));
    QFile svg(QStringLiteral(DRAV_SCREENSHOT_DIR "/app-icon.svg"));
    ASSERT_TRUE(svg.open(QIODevice::WriteOnly));
    svg.write(QByteArray::fromStdString(appIconSvg(256)));
}

}  // namespace
}  // namespace drav
