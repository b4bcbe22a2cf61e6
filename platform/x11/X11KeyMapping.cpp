/*
 * Translates key combinations from their stored Mac form to X11 and back, through one table of
 * modifier pairs and a fixed key-code offset. Towards X11, whatever has no counterpart is refused;
 * on the way back, unknown modifier bits are dropped.
 */
#include "platform/x11/X11KeyMapping.h"

#include <X11/X.h>

#include "platform/MacKeyCodes.h"

namespace drav::platform {
namespace {

constexpr std::uint32_t cmdKey = 0x100;
constexpr std::uint32_t shiftKey = 0x200;
constexpr std::uint32_t alphaLock = 0x400;
constexpr std::uint32_t optionKey = 0x800;
constexpr std::uint32_t controlKey = 0x1000;

struct Row {
    std::uint32_t carbon;
    unsigned x11;
};
constexpr Row rows[] = {
    {cmdKey, Mod4Mask}, {shiftKey, ShiftMask}, {optionKey, Mod1Mask}, {controlKey, ControlMask}};

constexpr unsigned evdevOffset = 8;
constexpr unsigned maxX11Keycode = 255;

}  // namespace

std::optional<X11Combination> x11CombinationOf(std::uint32_t macKeyCode,
                                               std::uint32_t carbonModifiers) {
    unsigned modifiers = 0;
    // `left` holds the bits not yet matched: 0x300 sets Mod4Mask and ShiftMask and ends at 0,
    // while 0x500 leaves 0x400, which has no row, and is refused.
    std::uint32_t left = carbonModifiers;
    for (const auto& row : rows) {
        if (!(carbonModifiers & row.carbon)) continue;
        modifiers |= row.x11;
        left &= ~row.carbon;
    }
    if (left) return std::nullopt;
    const auto evdev = evdevCodeOfMacKey(macKeyCode);
    // An evdev code of 247 becomes 255 and passes; 248 would become 256 and is refused.
    if (!evdev || *evdev + evdevOffset > maxX11Keycode) return std::nullopt;
    return X11Combination{*evdev + evdevOffset, modifiers};
}

std::array<unsigned, 4> lockVariants(unsigned modifiers, unsigned numLockMask) {
    return {modifiers, modifiers | LockMask, modifiers | numLockMask,
            modifiers | LockMask | numLockMask};
}

std::uint32_t carbonModifiersOfX11State(unsigned state) {
    std::uint32_t carbon = 0;
    for (const auto& row : rows)
        if (state & row.x11) carbon |= row.carbon;
    // Kept out of the table: a row for Lock would make x11CombinationOf accept 0x400.
    if (state & LockMask) carbon |= alphaLock;
    return carbon;
}

std::optional<std::uint32_t> macKeyOfX11Keycode(unsigned keycode) {
    // The lower bound must be checked before the subtraction below, which would wrap round for a
    // key code under 8.
    if (keycode < evdevOffset || keycode > maxX11Keycode) return std::nullopt;
    const auto mac = macKeyOfEvdevCode(keycode - evdevOffset);
    if (!mac) return std::nullopt;
    return *mac;
}

}  // namespace drav::platform
