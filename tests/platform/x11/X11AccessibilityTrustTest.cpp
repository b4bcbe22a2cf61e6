/*
 * Checks when the process counts as able to send keys on X. The first test feeds pairs of strings
 * to the static session check. The second builds two trust objects on one Xvfb session, which
 * differ only in the Wayland flag handed to them.
 */
#include "platform/x11/X11AccessibilityTrust.h"
#include "tests/platform/x11/X11TestClient.h"

namespace drav::platform {
namespace {

TEST(X11AccessibilityTrust, AWaylandSessionIsToldByEitherVariable) {
    struct Case {
        const char* sessionType;
        const char* waylandDisplay;
        bool wayland;
    };
    // Null stands for an unset variable, and an empty display name counts as none. The last case
    // shows that a display name outweighs a session type of "x11".
    const Case cases[] = {
        {nullptr, nullptr, false},  {"x11", nullptr, false},      {"tty", "", false},
        {"wayland", nullptr, true}, {nullptr, "wayland-0", true}, {"x11", "wayland-1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.sessionType ? c.sessionType : "(unset)") << " / "
                                        << (c.waylandDisplay ? c.waylandDisplay : "(unset)"));
        EXPECT_EQ(X11AccessibilityTrust::isWaylandSession(c.sessionType, c.waylandDisplay),
                  c.wayland);
    }
}

using X11AccessibilityTrustTest = test::XvfbTest;

TEST_F(X11AccessibilityTrustTest, TrustedOnAnXServerWithXTestUnlessTheSessionIsWayland) {
    X11AccessibilityTrust onX11(session, false);
    // With XTEST known to be there, the refusals further down can come only from the Wayland flag.
    EXPECT_TRUE(session->hasXTest());
    EXPECT_TRUE(onX11.isProcessTrusted());
    EXPECT_TRUE(onX11.isProcessTrustedWithPrompt());
    EXPECT_TRUE(fake.log().contains(Log::Level::info,
                                    "AccessibilityTrust: prompt requested; already trusted"));

    X11AccessibilityTrust onWayland(session, true);
    EXPECT_FALSE(onWayland.isProcessTrusted());
    // A plain question is not counted; only the call with a prompt raises the count, even though
    // its answer is also no.
    EXPECT_EQ(onWayland.promptRequestCount(), 0);
    EXPECT_FALSE(onWayland.isProcessTrustedWithPrompt());
    EXPECT_EQ(onWayland.promptRequestCount(), 1);
    EXPECT_TRUE(fake.log().contains(Log::Level::info,
                                    "AccessibilityTrust: prompt requested; cannot paste: a Wayland "
                                    "session lets synthetic keys reach X programs only"));
}

}  // namespace
}  // namespace drav::platform
