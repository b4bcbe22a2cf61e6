#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <string_view>

class QPainter;

namespace drav {

// Our drawings of the symbols the windows name: "pawprint.fill", "sparkles", "hand.tap",
// "hand.tap.fill", "tortoise.fill", "exclamationmark.triangle.fill". Each is a fill path in the
// unit square (y down); a name we have no drawing for gives an empty path.
QPainterPath symbolPath(std::string_view name);

// Fills the symbol, scaled into `box` (a square of the text size it stands beside).
void drawSymbol(QPainter& painter, std::string_view name, const QRectF& box, const QColor& color);

}  // namespace drav
