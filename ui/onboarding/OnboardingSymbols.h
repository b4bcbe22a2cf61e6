#pragma once

#include <QBrush>
#include <QPainterPath>
#include <QRectF>
#include <string_view>

class QPainter;

namespace drav::onboarding {

// Our drawings of the symbols the wizard names ("keyboard", "mic.fill", "lock.shield", ...),
// each a fill path in the unit square (y down), plus the theme's own ("pawprint.fill",
// "hand.tap.fill"). An unknown name gives an empty path.
QPainterPath symbolPath(std::string_view name);

// Fills the symbol scaled into `box` with `brush` (a colour or a gradient across the box).
void drawSymbol(QPainter& painter, std::string_view name, const QRectF& box, const QBrush& brush);

}  // namespace drav::onboarding
