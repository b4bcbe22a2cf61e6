#pragma once

#include <QColor>
#include <QRectF>
#include <string_view>

class QPainter;

// The symbols the sign-in card draws, as our own paths filling `box` (a square fits best):
// "arrow.right", "paperplane.fill", "exclamationmark.triangle.fill", "pawprint.fill", the
// insights pane's ("clock", "arrow.clockwise", "speedometer", "textformat", "calendar",
// "bolt.fill", "chart.bar.xaxis", "chart.pie.fill", "text.bubble.fill") and the categories'. An
// unknown name draws nothing. The shared symbol drawings of the theme replace these once the panes
// can reach them.
namespace drav::paneSymbols {

void draw(QPainter& painter, std::string_view name, const QRectF& box, const QColor& color);

}  // namespace drav::paneSymbols
