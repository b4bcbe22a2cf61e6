#include "platform/x11/X11BellSounds.h"

#include "platform/x11/X11Session.h"
// Xlib last: its macros must not reach the headers above.
#include <X11/Xlib.h>

namespace drav::platform {

X11BellSounds::X11BellSounds(std::shared_ptr<Sounds> sounds, std::shared_ptr<X11Session> session)
    : sounds_(std::move(sounds)), session_(std::move(session)) {}

void X11BellSounds::play(std::string_view name, float volume) {
    sounds_->play(name, volume);
}

void X11BellSounds::beep() {
    // The bell at the volume the user chose; without a display there is nothing to ring.
    session_->request([](Display* display) { XBell(display, 0); });
}

}  // namespace drav::platform
