#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <string_view>

class QPainter;

namespace drav {

// Our drawings of the symbols the windows name: the HUD's "pawprint.fill", "sparkles",
// "hand.tap", "hand.tap.fill", "tortoise.fill", "exclamationmark.triangle.fill"; the main
// window's tabs, buttons, cards and category badges ("house.fill", "chart.bar.fill",
// "person.fill", "person.crop.circle.fill", "gearshape.fill", "mic.fill", "stop.fill", "tray",
// "doc.text", "note.text", "bubble.left.and.bubble.right", "checklist", "envelope", "lightbulb",
// "chevron.left.forwardslash.chevron.right", "arrow.clockwise", "textformat", "clock.fill",
// "calendar", "bolt.fill", "doc.on.doc", "trash"). Each is a fill path in the unit square
// (y down); a name we have no drawing for gives an empty path.
QPainterPath symbolPath(std::string_view name);

// Fills the symbol, scaled into `box` (a square of the text size it stands beside).
void drawSymbol(QPainter& painter, std::string_view name, const QRectF& box, const QColor& color);

}  // namespace drav
