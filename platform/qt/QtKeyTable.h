#pragma once

#include <cstdint>
#include <optional>

#include "platform/LocalEvents.h"

namespace drav::platform {

// What a Qt key means in the event vocabulary of LocalEvent: the macOS virtual key code (for
// events without a native scan code, as in offscreen runs) and the special key, if any.
std::optional<std::uint16_t> macKeyOfQtKey(int qtKey);
std::optional<char32_t> specialKeyOfQtKey(int qtKey);
// Shift, Control, Alt, Super, Caps Lock, Num Lock: their presses are flag changes, not key downs.
bool isModifierKey(int qtKey);

// Modifier flags (LocalEvent::ModifierFlag) of an X11 key or button state, and of Qt's
// modifiers where there is no X state.
std::uint64_t modifierFlagsOfX11State(unsigned state);
std::uint64_t modifierFlagsOfQtModifiers(int modifiers);

}  // namespace drav::platform
