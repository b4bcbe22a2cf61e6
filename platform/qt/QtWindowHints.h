#pragma once

#include "platform/x11/X11WindowHints.h"

class QWidget;

namespace drav::platform {

// Puts the hints on a top-level widget's X window (created here if need be, not shown), through
// Qt's own X connection. Does nothing on other Qt platforms (offscreen).
void applyWindowHints(QWidget& window, const X11WindowHints& hints);

// The same for a window on show: asks the window manager to put it in or keep it out of the
// window list.
void requestSkipTaskbar(QWidget& window, bool skip);

// Shows the window and brings it to the user whatever the window manager did with it meanwhile:
// un-minimised, moved to the current desktop, raised, with the focus (which a window manager may
// still refuse). Every way of opening one of our windows goes through here.
void bringToUser(QWidget& window);

}  // namespace drav::platform
