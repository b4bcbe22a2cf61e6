/*
 * Checks that each fake platform starts with empty defaults and folders of its own, and that its
 * folder is gone once it is destroyed.
 */
#include <gtest/gtest.h>

#include "platform/fake/FakePlatform.h"

namespace drav::platform {
namespace {

TEST(FakePlatform, EachTestGetsEmptyDefaultsAndItsOwnFoldersWhichGoAwayAfterwards) {
    std::filesystem::path firstData;
    {
        // Lives in an inner scope so that it is destroyed before the second one is made; the free
        // functions serve whichever platform exists.
        FakePlatform fake;
        userDefaults().setString("tessik_access_token", "token");
        firstData = paths().dataDirectory();
        EXPECT_TRUE(std::filesystem::is_directory(firstData));
        EXPECT_TRUE(std::filesystem::is_directory(paths().temporaryDirectory()));
        EXPECT_EQ(&userDefaults(), &fake.userDefaults());
        int calls = 0;
        auto observer = notificationCenter().addObserver(
            "TessikHotkeyModeChanged", [&](const NotificationCenter::Notification&) { ++calls; });
        notificationCenter().post("TessikHotkeyModeChanged");
        EXPECT_EQ(calls, 1);
    }
    EXPECT_FALSE(std::filesystem::exists(firstData));

    FakePlatform fake;
    // The token stored through the first platform must not show up in the second.
    EXPECT_TRUE(userDefaults().keys().empty());
    EXPECT_NE(paths().dataDirectory(), firstData);
}

}  // namespace
}  // namespace drav::platform
