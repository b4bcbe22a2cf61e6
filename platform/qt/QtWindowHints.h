#pragma once

#include "platform/x11/X11WindowHints.h"

class QWidget;

namespace drav::platform {

// Puts the hints on a top-level widget's X window (created here if need be, not shown), through
// Qt's own X connection. Does nothing on other Qt platforms (offscreen).
void applyWindowHints(QWidget& window, const X11WindowHints& hints);

}  // namespace drav::platform
