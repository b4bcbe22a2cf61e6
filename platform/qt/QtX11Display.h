#pragma once

struct _XDisplay;

namespace drav::platform {

// Qt's own connection to the X server, so requests about our windows reach the server after
// their creation; nullptr on other Qt platforms (offscreen, Wayland) or before the application.
_XDisplay* toolkitDisplay();

}  // namespace drav::platform
