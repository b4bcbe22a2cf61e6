/*
 * Pins the translation of stored key combinations into X11 keycode and mask, including the
 * refusals, and the way back from X11 states and keycodes.
 */
#include <gtest/gtest.h>

#include "platform/x11/X11KeyMapping.h"

namespace drav::platform {
namespace {

// The X11 modifier masks, spelled out: X.h defines macros that clash with the test framework.
constexpr unsigned ShiftMask = 1, LockMask = 2, ControlMask = 4, Mod1Mask = 8, Mod2Mask = 16,
                   Mod4Mask = 64, Button1Mask = 256;

TEST(X11KeyMapping, StoredCombinationsBecomeX11GrabsOrAreRefused) {
    struct Case {
        const char* label;
        std::uint32_t keyCode;
        std::uint32_t modifiers;
        std::optional<X11Combination> grab;
    };
    // 0x900 is 0x100 + 0x800 and gives Mod4 and Mod1. One refused bit refuses the whole: 0x500
    // fails for its 0x400. Cut to 16 bits, 0x10000 would become 0, the A key, so the range has to
    // be checked first.
    const Case cases[] = {
        {"command-option-space", 49, 0x900, X11Combination{65, Mod4Mask | Mod1Mask}},
        {"control-shift-A", 0, 0x1200, X11Combination{38, ControlMask | ShiftMask}},
        {"F5 alone", 96, 0, X11Combination{71, 0}},
        {"function bit", 96, 0x20000, std::nullopt},
        {"Caps Lock bit", 0, 0x500, std::nullopt},
        {"unknown bit", 0, 0x180, std::nullopt},
        {"Fn key", 63, 0, std::nullopt},
        {"unmapped key code", 52, 0x100, std::nullopt},
        {"beyond 16 bits", 0x10000, 0x100, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(x11CombinationOf(c.keyCode, c.modifiers), c.grab);
    }
}

TEST(X11KeyMapping, LockVariantsAndEventStatesRoundTrip) {
    // X11 grabs match the modifier state exactly, so ignoring two locks takes four grabs.
    EXPECT_EQ(lockVariants(Mod4Mask, Mod2Mask),
              (std::array<unsigned, 4>{Mod4Mask, Mod4Mask | LockMask, Mod4Mask | Mod2Mask,
                                       Mod4Mask | LockMask | Mod2Mask}));
    // Num Lock and buttons are dropped; Lock shows as Caps Lock.
    EXPECT_EQ(carbonModifiersOfX11State(Mod4Mask | Mod1Mask | Mod2Mask | Button1Mask), 0x900u);
    // 0x1000 for Control plus 0x400 for Caps Lock.
    EXPECT_EQ(carbonModifiersOfX11State(ControlMask | LockMask), 0x1400u);
    EXPECT_EQ(macKeyOfX11Keycode(38), 0u);
    EXPECT_EQ(macKeyOfX11Keycode(65), 49u);
    // X11 keycodes run from 8 to 255; 3 and 300 lie on either side.
    EXPECT_FALSE(macKeyOfX11Keycode(3));
    EXPECT_FALSE(macKeyOfX11Keycode(300));
}

}  // namespace
}  // namespace drav::platform
