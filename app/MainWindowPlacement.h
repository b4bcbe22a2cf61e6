#pragma once

#include <QRect>
#include <QSize>

namespace drav {

// Where the main window first opens on a screen whose free area is `available`: at `preferred`
// size, centred above the HUD's resting place, shrunk to fit the room there (with a title bar's
// height and a lower border for the window manager's frame). `minimum` is the window's minimum
// size on that screen: the given one, or the room where the screen is smaller.
struct MainWindowPlacement {
    QRect frame;
    QSize minimum;
};
MainWindowPlacement placeMainWindow(const QRect& available, QSize preferred, QSize minimum);

}  // namespace drav
