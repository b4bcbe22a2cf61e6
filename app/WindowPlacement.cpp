#include "app/WindowPlacement.h"

#include <algorithm>

namespace drav {
namespace {

constexpr int titleBarAllowance = 32;
// Also keeps a window manager that finds the frame past the screen's edge from moving the whole
// window down instead of up.
constexpr int borderAllowance = 8;

}  // namespace

QRect windowRoom(const QRect& available, int hudBand) {
    const QRect room = available.adjusted(borderAllowance, titleBarAllowance, -borderAllowance,
                                          -borderAllowance - std::max(0, hudBand));
    return QRect(room.topLeft(), room.size().expandedTo(QSize(1, 1)));
}

WindowPlacement placeWindow(const QRect& room, QSize preferred, QSize minimum) {
    const QSize least = minimum.boundedTo(room.size());
    QRect frame(QPoint(0, 0), preferred.boundedTo(room.size()).expandedTo(least));
    frame.moveCenter(room.center());
    return {frame, least};
}

}  // namespace drav
