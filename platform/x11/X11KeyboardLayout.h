#pragma once

#include <memory>
#include <string>

#include "platform/KeyboardLayout.h"
#include "platform/x11/XkbKeyboardLayout.h"

namespace drav::platform {

class X11Session;

// Key caps from the X server's keyboard: its rule names (the root window's _XKB_RULES_NAMES, as
// setxkbmap leaves them) are read at every call and the keymap is compiled again when they
// change, so a new layout shows at once. Without a display, or without the property,
// xkbcommon's defaults stand in.
class X11KeyboardLayout : public KeyboardLayout {
public:
    explicit X11KeyboardLayout(std::shared_ptr<X11Session> session);
    ~X11KeyboardLayout() override;

    std::optional<std::string> textOfKey(std::uint16_t keyCode) const override;

private:
    std::shared_ptr<X11Session> session_;
    mutable std::string namesKey_;
    mutable std::unique_ptr<XkbKeyboardLayout> layout_;
};

}  // namespace drav::platform
