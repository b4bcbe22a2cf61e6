#include <gtest/gtest.h>

#include "platform/MacKeyCodes.h"

namespace drav::platform {
namespace {

TEST(MacKeyCodes, KnownKeysMapBothWaysAndTheFnKeyHasNoX11Code) {
    struct Case {
        std::uint32_t mac;
        std::uint16_t evdev;
    };
    // A, S, V, space, return, left command, right option, F1, F20, keypad 8, up arrow.
    const Case cases[] = {{0, 30},   {1, 31},   {9, 47},   {49, 57}, {36, 28},  {55, 125},
                          {61, 100}, {122, 59}, {90, 190}, {91, 72}, {126, 103}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mac);
        EXPECT_EQ(evdevCodeOfMacKey(c.mac), c.evdev);
        EXPECT_EQ(macKeyOfEvdevCode(c.evdev), c.mac);
    }
    // X11 key codes stop at 255, that is evdev 247.
    ASSERT_TRUE(evdevCodeOfMacKey(63));
    EXPECT_GT(*evdevCodeOfMacKey(63) + 8, 255);
    EXPECT_FALSE(evdevCodeOfMacKey(52));
    EXPECT_FALSE(evdevCodeOfMacKey(0x10000));
    EXPECT_FALSE(macKeyOfEvdevCode(0));

    for (std::uint32_t mac = 0; mac < 128; ++mac) {
        if (const auto evdev = evdevCodeOfMacKey(mac)) {
            EXPECT_EQ(macKeyOfEvdevCode(*evdev), mac);
        }
    }
}

}  // namespace
}  // namespace drav::platform
