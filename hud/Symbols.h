#pragma once

#include <QBrush>
#include <QPainterPath>
#include <QRectF>
#include <string_view>

class QPainter;

namespace drav {

// Our drawings of the symbols the HUD, the main window, its panes and the onboarding name
// ("pawprint.fill", "gearshape.fill", "lock.shield", ...): each a fill path in the unit square
// (y down). A name we have no drawing for gives an empty path.
QPainterPath symbolPath(std::string_view name);

// Fills the symbol scaled into `box` (a square of the text size it stands beside) with `brush`:
// a colour, or a gradient laid out in the painter's coordinates across the box.
void drawSymbol(QPainter& painter, std::string_view name, const QRectF& box, const QBrush& brush);

}  // namespace drav
