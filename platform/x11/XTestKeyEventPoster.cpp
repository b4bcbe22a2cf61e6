#include "platform/x11/XTestKeyEventPoster.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstring>

#include "base/Log.h"
#include "platform/Platform.h"
#include "platform/x11/X11Session.h"

namespace drav::platform {
namespace {

struct PasteKeys {
    KeyCode control = 0;
    KeyCode v = 0;
};

// The keys by their place on the keyboard ("LCTL", and "AB04": the key in the V position), read
// from the server at each paste: the user may have switched layouts since the last one, and
// Xlib's cached keymap may be older still.
PasteKeys pasteKeys(Display* display) {
    PasteKeys keys;
    XkbDescPtr keyboard = XkbGetMap(display, 0, XkbUseCoreKbd);
    if (!keyboard) return keys;
    if (XkbGetNames(display, XkbKeyNamesMask, keyboard) == Success && keyboard->names &&
        keyboard->names->keys) {
        for (int code = keyboard->min_key_code; code <= keyboard->max_key_code; ++code) {
            const char* name = keyboard->names->keys[code].name;
            if (std::strncmp(name, "LCTL", XkbKeyNameLength) == 0)
                keys.control = static_cast<KeyCode>(code);
            if (std::strncmp(name, "AB04", XkbKeyNameLength) == 0)
                keys.v = static_cast<KeyCode>(code);
        }
    }
    XkbFreeKeyboard(keyboard, 0, True);
    return keys;
}

}  // namespace

XTestKeyEventPoster::XTestKeyEventPoster(std::shared_ptr<X11Session> session)
    : session_(std::move(session)) {}

bool XTestKeyEventPoster::post(const std::vector<KeyEvent>& events) {
    if (!session_->isAvailable() || !session_->hasXTest()) return false;
    const XStatus status = session_->request([&](Display* display) {
        PasteKeys keys = pasteKeys(display);
        // A keymap without XKB key names: fall back to the symbols.
        if (keys.v == 0) keys.v = XKeysymToKeycode(display, XK_v);
        if (keys.control == 0) keys.control = XKeysymToKeycode(display, XK_Control_L);
        const KeyCode v = keys.v, control = keys.control;
        if (v == 0 || control == 0) return;
        const auto send = [&](KeyCode code, bool down) {
            session_->expectOwnKey(code, down);
            XTestFakeKeyEvent(display, code, down, CurrentTime);
        };
        for (const auto& event : events) {
            if (event.keyCode != keyCodeV || event.flags != commandFlag) continue;
            if (event.keyDown) {
                send(control, true);
                send(v, true);
            } else {
                send(v, false);
                send(control, false);
            }
        }
    });
    if (!status.ok()) {
        log().error("KeyEventPoster: posting the keystroke failed: " + status.description());
        return false;
    }
    return true;
}

}  // namespace drav::platform
