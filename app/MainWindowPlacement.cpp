#include "app/MainWindowPlacement.h"

#include <algorithm>

#include "hud/HudGeometry.h"

namespace drav {
namespace {

// Added outside the window by a window manager; unknown until the window is mapped.
constexpr int titleBarAllowance = 32;
// The frame's lower border: a window manager that finds the frame past the screen's edge may
// move the whole window down instead of up.
constexpr int bottomBorderAllowance = 8;
// The idle HUD at the bottom centre of the free area.
constexpr int hudReserve =
    static_cast<int>(hud::restingLift + hud::handleHeight + 2 * hud::facePadding);

}  // namespace

MainWindowPlacement placeMainWindow(const QRect& available, QSize preferred, QSize minimum) {
    const QRect framed = available.adjusted(0, titleBarAllowance, 0, -bottomBorderAllowance);
    QRect room = framed.adjusted(0, 0, 0, -hudReserve);
    // A screen too short to keep the HUD clear still gets its full height for the window.
    if (room.height() < minimum.height()) room = framed;
    const QSize fitted(std::max(1, room.width()), std::max(1, room.height()));
    const QSize smallest = minimum.boundedTo(fitted);
    const QSize size = preferred.boundedTo(fitted).expandedTo(smallest);
    QRect frame(QPoint(0, 0), size);
    frame.moveCenter(room.center());
    return {frame, smallest};
}

}  // namespace drav
