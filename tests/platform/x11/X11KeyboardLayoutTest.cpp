/*
 * Checks that one layout object turns Mac key codes into text through whatever layout the X server
 * has at that moment, and still answers when there is no server. The first test keeps the same
 * object through each setxkbmap call, so an answer kept from an earlier layout would show up as a
 * wrong letter.
 */
#include "platform/x11/X11KeyboardLayout.h"
#include "tests/platform/x11/X11TestClient.h"

namespace drav::platform {
namespace {

using X11KeyboardLayoutTest = test::XvfbTest;

TEST_F(X11KeyboardLayoutTest, FollowsTheServersLayoutAsItChanges) {
    if (!test::programExists("setxkbmap")) DRAV_TIER_UNAVAILABLE("setxkbmap is not installed");
    X11KeyboardLayout layout(session);
    struct Case {
        const char* layouts;
        std::uint16_t keyCode;
        const char* text;
    };
    // Key codes are the Mac ones: 0 is the A position, 6 the Z position, 16 the Y position.
    const Case cases[] = {{"us", 0, "a"},    {"de", 6, "y"}, {"de", 16, "z"}, {"fr", 0, "q"},
                          {"ru,us", 0, "a"}, {"ru", 0, "ф"}, {"us", 16, "y"}};
    // With ru,us the expected text is the Latin a although ru comes first; with ru alone it is ф.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layouts);
        ASSERT_EQ(test::runProgram(
                      {"setxkbmap", "-display", server->displayName(), "-layout", c.layouts}),
                  0);
        EXPECT_EQ(layout.textOfKey(c.keyCode), c.text);
    }
}

TEST(X11KeyboardLayout, WithoutADisplayTheDefaultsStandIn) {
    FakePlatform fake;
    const auto session = std::make_shared<X11Session>(fake.queue(), ":4242");
    X11KeyboardLayout layout(session);
    const auto text = layout.textOfKey(0);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), 1u);
}

}  // namespace
}  // namespace drav::platform
