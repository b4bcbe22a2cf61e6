#pragma once

#include <QColor>
#include <QRectF>
#include <string_view>

class QPainter;

// The symbols the panes draw, filling `box` (a square fits best): our own of the sign-in card
// ("arrow.right", "paperplane.fill", "exclamationmark.triangle.fill", "pawprint.fill") and of the
// insights pane ("clock", "speedometer", "chart.bar.xaxis", "chart.pie.fill",
// "text.bubble.fill"), then the theme's drawings. An unknown name draws nothing.
namespace drav::paneSymbols {

void draw(QPainter& painter, std::string_view name, const QRectF& box, const QColor& color);

}  // namespace drav::paneSymbols
