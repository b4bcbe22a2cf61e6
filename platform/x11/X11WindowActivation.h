#pragma once

struct _XDisplay;

namespace drav::platform {

// Asks the window manager to bring a mapped top-level `window` to the user: onto the current
// desktop when it sits on another one (rather than taking the user to its desktop), out of its
// minimised state, raised, with the focus. Does not flush.
void requestBringToUser(_XDisplay* display, unsigned long window);

}  // namespace drav::platform
