#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include "hud/Symbols.h"

namespace drav {
namespace {

// Every symbol name a window of the program draws.
const char* const usedNames[] = {
    // HUD
    "pawprint.fill", "sparkles", "hand.tap", "hand.tap.fill", "tortoise.fill",
    "exclamationmark.triangle.fill",
    // main window: tabs, bottom bar, statistics cards, history list, detail card
    "house.fill", "chart.bar.fill", "person.crop.circle.fill", "gearshape.fill", "person.fill",
    "mic.fill", "stop.fill", "textformat", "clock.fill", "calendar", "bolt.fill", "arrow.clockwise",
    "tray", "doc.on.doc", "trash",
    // categories
    "doc.text", "bubble.left.and.bubble.right", "checklist", "envelope", "lightbulb",
    "chevron.left.forwardslash.chevron.right", "note.text",
    // insights pane
    "speedometer", "chart.pie.fill", "text.bubble.fill", "clock", "chart.bar.xaxis",
    // sign-in card
    "arrow.right", "paperplane.fill",
    // settings pane, its permission rows and the local model
    "keyboard", "brain.head.profile", "key.horizontal", "lock.shield", "macwindow", "info.circle",
    "exclamationmark.bubble", "checkmark.circle.fill", "circle", "checkmark", "exclamationmark",
    "arrow.down.circle.fill", "checkmark.seal.fill",
    // onboarding
    "hand.point.up.left.fill", "message", "briefcase", "accessibility", "wand.and.stars"};

QImage blank(int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

double inkedShare(const QImage& image) {
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) inked += qAlpha(image.pixel(x, y)) > 128;
    return double(inked) / (image.width() * image.height());
}

TEST(Symbols, EveryNameTheWindowsUseIsDrawnInsideItsBox) {
    constexpr int side = 24;
    const int columns = 10;
    const int count = int(std::size(usedNames));
    // A sheet of them all, to look at: each at 12, 16 and 26 px.
    QImage sheet(columns * 64, (count + columns - 1) / columns * 32, QImage::Format_RGB32);
    sheet.fill(QColor(28, 28, 34));
    QPainter sheetPainter(&sheet);
    for (int i = 0; i < count; ++i) {
        const char* name = usedNames[i];
        SCOPED_TRACE(name);
        const QRectF bounds = symbolPath(name).boundingRect();
        EXPECT_FALSE(bounds.isEmpty());
        EXPECT_TRUE(QRectF(-0.01, -0.01, 1.02, 1.02).contains(bounds))
            << bounds.left() << " " << bounds.top() << " " << bounds.right() << " "
            << bounds.bottom();

        // Drawn at a size the windows use, it shows: no blank square.
        QImage image = blank(side);
        QPainter painter(&image);
        drawSymbol(painter, name, QRectF(0, 0, side, side), Qt::white);
        painter.end();
        EXPECT_GT(inkedShare(image), 0.08);

        const QPointF cell((i % columns) * 64 + 2, (i / columns) * 32 + 3);
        drawSymbol(sheetPainter, name, QRectF(cell + QPointF(0, 7), QSizeF(12, 12)), Qt::white);
        drawSymbol(sheetPainter, name, QRectF(cell + QPointF(14, 5), QSizeF(16, 16)), Qt::white);
        drawSymbol(sheetPainter, name, QRectF(cell + QPointF(33, 0), QSizeF(26, 26)), Qt::white);
    }
    sheetPainter.end();
    // Each name has its own drawing: the outline and the filled tap, the clock and the clock.fill.
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j)
            EXPECT_NE(symbolPath(usedNames[i]), symbolPath(usedNames[j]))
                << usedNames[i] << " and " << usedNames[j];
    QDir().mkpath(DRAV_SCREENSHOT_DIR);
    sheet.save(DRAV_SCREENSHOT_DIR "/symbols.png");
}

TEST(Symbols, AnUnknownNameDrawsNothing) {
    EXPECT_TRUE(symbolPath("no.such.symbol").isEmpty());
    QImage image = blank(32);
    QPainter painter(&image);
    drawSymbol(painter, "no.such.symbol", QRectF(0, 0, 32, 32), Qt::white);
    painter.end();
    EXPECT_EQ(image, blank(32));
}

TEST(Symbols, AGradientBrushStaysWhereTheCallerLaidItOut) {
    // The onboarding fills its symbols with a gradient from the top of the box to its bottom.
    const QRectF box(20, 20, 40, 40);
    QLinearGradient gradient(box.topLeft(), box.bottomLeft());
    gradient.setColorAt(0, Qt::red);
    gradient.setColorAt(1, Qt::blue);
    QImage image = blank(80);
    QPainter painter(&image);
    drawSymbol(painter, "stop.fill", box, gradient);
    painter.end();
    const QColor top = image.pixelColor(40, 28);
    const QColor bottom = image.pixelColor(40, 52);
    EXPECT_GT(top.red(), 150);
    EXPECT_LT(top.blue(), 100);
    EXPECT_GT(bottom.blue(), 150);
    EXPECT_LT(bottom.red(), 100);
}

}  // namespace
}  // namespace drav
