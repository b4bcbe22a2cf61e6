#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace drav::platform {

// A key combination as X11 grabs it: a key code (evdev + 8) and a modifier mask.
struct X11Combination {
    unsigned keycode = 0;
    unsigned modifiers = 0;
    bool operator==(const X11Combination&) const = default;
};

// Stored shortcuts map command to Super (Mod4), control to Ctrl, option to Alt (Mod1) and shift
// to Shift. None where X11 has no counterpart: the function bit, any other bit, a key without an
// X11 key code. Such a combination is refused, never grabbed wider.
std::optional<X11Combination> x11CombinationOf(std::uint32_t macKeyCode,
                                               std::uint32_t carbonModifiers);

// The grabs that make a combination work whatever Caps Lock and Num Lock say: the mask alone,
// with Lock, with Num Lock and with both. `numLockMask` is the modifier Num Lock is mapped to
// (0 when it is mapped to none: the variants then repeat, and a repeated grab is harmless).
std::array<unsigned, 4> lockVariants(unsigned modifiers, unsigned numLockMask);

// The Carbon bits of an X11 key event's state; Lock becomes Caps Lock (0x400), Num Lock and the
// mouse buttons are dropped.
std::uint32_t carbonModifiersOfX11State(unsigned state);
// The virtual key code of an X11 key code; none for keys a shortcut cannot name.
std::optional<std::uint32_t> macKeyOfX11Keycode(unsigned keycode);

}  // namespace drav::platform
