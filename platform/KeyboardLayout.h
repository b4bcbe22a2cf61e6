#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace drav::platform {

// The user's current ASCII-capable keyboard layout, read afresh at every call so a layout switch
// shows at once.
class KeyboardLayout {
public:
    virtual ~KeyboardLayout() = default;
    // The text (UTF-8) a key produces without modifiers, as a key cap would show it; empty for a
    // key without output; none when there is no layout or the key code means nothing here.
    // `keyCode` is a macOS virtual key code.
    virtual std::optional<std::string> textOfKey(std::uint16_t keyCode) const = 0;
};

}  // namespace drav::platform
