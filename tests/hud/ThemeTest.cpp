/*
 * Checks the palette and the painted look of the backdrop and the paw badge by drawing them into
 * images and sampling single pixels. Some of the images are also saved as PNG files for viewing;
 * no expectation reads them back.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>

#include "hud/AnimatedPaw.h"
#include "hud/Theme.h"
#include "hud/ThemeBackdrop.h"

namespace drav {
namespace {

// QImage does not create missing directories, so the path is made first; mkpath also succeeds when
// it already exists.
void save(const QImage& image, const char* name) {
    QDir().mkpath(DRAV_SCREENSHOT_DIR);
    image.save(QStringLiteral(DRAV_SCREENSHOT_DIR "/%1.png").arg(name));
}

TEST(Theme, PaletteValues) {
    const struct {
        const QColor& color;
        float r, g, b, a;
    } cases[] = {
        {themeBackground(), 0.045f, 0.035f, 0.07f, 1},
        {themeCoral(), 1.0f, 0.55f, 0.45f, 1},
        {themePink(), 1.0f, 0.36f, 0.57f, 1},
        {themeViolet(), 0.71f, 0.42f, 1.0f, 1},
        {themeHairline(), 1, 1, 1, 0.07f},
        {secondaryForeground(), 1, 1, 1, 0.55f},
        {systemOrange(), 1.0f, 0.62f, 0.04f, 1},
    };
    // QColor stores its channels as 16-bit integers, so the values come back slightly rounded and
    // are compared with a tolerance.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.color.name(QColor::HexArgb).toStdString());
        EXPECT_NEAR(c.color.redF(), c.r, 1e-3);
        EXPECT_NEAR(c.color.greenF(), c.g, 1e-3);
        EXPECT_NEAR(c.color.blueF(), c.b, 1e-3);
        EXPECT_NEAR(c.color.alphaF(), c.a, 1e-3);
    }
}

// Sum of the channel differences, from 0 for equal colours to 765 for black against white. Alpha
// is ignored.
int distance(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

TEST(ThemeBackdrop, CoversTheWholeWindowWithTheGroundAndSoftGlows) {
    for (const QSize size : {QSize(1240, 820), QSize(400, 300)}) {
        SCOPED_TRACE(size.width());
        ThemeBackdrop backdrop;
        backdrop.resize(size);
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::red);
        backdrop.render(&image);
        if (size.width() == 1240) save(image, "backdrop");
        // Every corner is painted: nothing of the red underneath is left.
        for (const QPoint corner :
             {QPoint(0, 0), QPoint(size.width() - 1, 0), QPoint(0, size.height() - 1),
              QPoint(size.width() - 1, size.height() - 1)}) {
            // The limit leaves room for a faint glow. Bare red would be roughly 270 away from the
            // near-black ground.
            EXPECT_LT(distance(image.pixelColor(corner), themeBackground()), 40);
        }
        // The coral glow lifts the red channel up and to the left of the centre.
        const QPoint coral = QPoint(size.width() / 2 - 300, size.height() / 2 - 280);
        // At 1240 x 820 the point is (320, 130). At 400 x 300 it would be (-100, -130), outside
        // the image, so the small size skips this check.
        if (QRect(QPoint(0, 0), size).contains(coral)) {
            EXPECT_GT(image.pixelColor(coral).red(), themeBackground().red() + 8);
        }
    }
}

TEST(AnimatedPaw, BadgeOfFortyInASixtyFourGlow) {
    AnimatedPaw paw(40);
    EXPECT_EQ(paw.sizeHint(), QSize(64, 64));
    AnimatedPaw large(64);
    // The glow is 1.6 times the badge: 40 gives 64 exactly, while 64 gives 102.4, rounded up to
    // 103.
    EXPECT_EQ(large.sizeHint(), QSize(103, 103));
    for (const double seconds : {0.0, 3.0}) {
        QImage image(large.size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(themeBackground());
        QPainter painter(&image);
        large.paintAt(painter, seconds);
        painter.end();
        save(image, seconds == 0 ? "paw-start" : "paw-up");
        // The paw's main pad is white: 6 below the badge's centre, 8 higher after 3 s.
        auto white = [&](double x, double y) {
            // pixelColor counts device pixels and ignores the ratio of 2, so the logical
            // coordinates are doubled here.
            const QColor pixel = image.pixelColor(static_cast<int>(2 * x), static_cast<int>(2 * y));
            return pixel.red() > 240 && pixel.green() > 240 && pixel.blue() > 240;
        };
        // The centre of 103 is 51.5, and the offset 6.4 is a tenth of the badge's 64. The pad is
        // therefore sampled at 57.9 at the start and at 49.9 after three seconds.
        const double padY = 51.5 + 6.4 - (seconds == 0 ? 0 : 8);
        EXPECT_TRUE(white(51.5, padY));
        EXPECT_FALSE(white(51.5, padY + 10));
    }
}

}  // namespace
}  // namespace drav
