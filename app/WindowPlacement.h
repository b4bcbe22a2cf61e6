#pragma once

#include <QRect>
#include <QSize>

namespace drav {

// Where our windows may open on a screen whose free area is `available`: inside it, with room
// for a window manager's frame (added outside the window and unknown until it is mapped: a title
// bar above, borders at the sides and below), and above the HUD's band of `hudBand` rows.
QRect windowRoom(const QRect& available, int hudBand);

// A window's first place in `room`: at `preferred` size where the room allows, never smaller
// than `minimum` unless the room is, centred. `minimum` is then the least size the user may give
// it: the one asked for, or the room where that is smaller.
struct WindowPlacement {
    QRect frame;
    QSize minimum;
};
WindowPlacement placeWindow(const QRect& room, QSize preferred, QSize minimum);

}  // namespace drav
