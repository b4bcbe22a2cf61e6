#pragma once

#include <cstdint>
#include <optional>

namespace drav::platform {

// Stored shortcuts keep macOS virtual key codes; Linux speaks in evdev codes (X11 and xkb key
// codes are evdev + 8). None where the key has no counterpart on the other side (the Fn key's
// evdev code lies beyond every X11 key code, and the JIS input-mode keys are not mapped).
std::optional<std::uint16_t> evdevCodeOfMacKey(std::uint32_t macKeyCode);
std::optional<std::uint16_t> macKeyOfEvdevCode(std::uint32_t evdevCode);

}  // namespace drav::platform
