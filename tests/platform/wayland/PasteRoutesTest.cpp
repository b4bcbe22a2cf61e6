#include <gtest/gtest.h>

#include "platform/fake/FakeKeyEventPoster.h"
#include "platform/fake/FakePlatform.h"
#include "platform/wayland/PasteRoutes.h"
#include "platform/wayland/WaylandRoutes.h"
#include "tests/platform/wayland/PasteKeystroke.h"
#include "tests/platform/wayland/PortalTier.h"
#include "tests/platform/wayland/RemoteDesktopStandIn.h"
#include "tests/support/Tier.h"

namespace drav::platform {
namespace {

// Two events, V down and V up, so each successful post adds 2 to a poster's count.
const auto& paste = test::pasteKeystroke;

TEST(PasteRoutes, ThePortalOnceGrantedElseTheVirtualKeyboardElseNothing) {
    FakePlatform fake;
    test::RemoteDesktopStandIn portal;
    auto keyboard = std::make_shared<FakeKeyEventPoster>();
    PasteRoutes routes(portal.factory(), keyboard);
    int changes = 0;
    auto watch = routes.changed.connect([&] { ++changes; });

    routes.start();
    // A second start while the first request is open must not ask the desktop again, hence the
    // single entry in answers.
    routes.start();
    EXPECT_EQ(portal.answers.size(), 1u);
    EXPECT_EQ(routes.current(), PasteRoutes::Kind::virtualKeyboard) << "while the desktop asks";
    EXPECT_TRUE(routes.isProcessTrusted());
    EXPECT_TRUE(routes.post(paste));
    EXPECT_EQ(keyboard->posted().size(), 2u);

    portal.answer(true, "");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(routes.current(), PasteRoutes::Kind::remoteDesktop);
    EXPECT_TRUE(routes.post(paste));
    EXPECT_EQ(portal.posters.back()->posted().size(), 2u);
    // Still 2 from the earlier post: a paste goes through one route, never both.
    EXPECT_EQ(keyboard->posted().size(), 2u);

    // The same request is answered a second time, now as a session that ended after its grant.
    portal.answer(false, "the session was closed");
    EXPECT_EQ(routes.current(), PasteRoutes::Kind::virtualKeyboard);
    EXPECT_TRUE(fake.log().contains(Log::Level::error,
                                    "Paste: the remote desktop portal is not available: the "
                                    "session was closed"));
}

TEST(PasteRoutes, WithoutARouteNothingIsPostedAndTheProcessIsNotTrusted) {
    FakePlatform fake;
    test::RemoteDesktopStandIn portal;
    PasteRoutes routes(portal.factory(), nullptr);
    routes.start();
    portal.answer(false, "no RemoteDesktop here");
    EXPECT_EQ(routes.current(), PasteRoutes::Kind::none);
    EXPECT_FALSE(routes.isProcessTrusted());
    // The prompting variant cannot help either: the request was refused, so there is no ended
    // session to renew.
    EXPECT_FALSE(routes.isProcessTrustedWithPrompt());
    EXPECT_FALSE(routes.post(paste));
    EXPECT_TRUE(portal.posters.back()->posted().empty());

    // With neither a portal factory nor a keyboard, start() must cope with having nothing to ask.
    PasteRoutes bare(nullptr, nullptr);
    bare.start();
    EXPECT_FALSE(bare.isProcessTrusted());
}

// The program's own portal route against the real portal front-end: when the desktop ends the
// remote control (its user stopped it), the paste moves on to the next route and says so; the
// next dictation asks for a new session and pastes through it again.
TEST(PasteRoutes, TheDesktopEndingTheRemoteSessionMovesThePasteOn) {
    FakePlatform fake;
    auto& tier = test::PortalTier::shared();
    if (!tier.isRunning()) DRAV_TIER_UNAVAILABLE(tier.whyNot());
    struct Case {
        bool virtualKeyboard;
        PasteRoutes::Kind after;
    };
    for (const Case c :
         {Case{true, PasteRoutes::Kind::virtualKeyboard}, Case{false, PasteRoutes::Kind::none}}) {
        SCOPED_TRACE(c.virtualKeyboard ? "with a virtual keyboard" : "without one");
        tier.reset();
        // Made in both cases, so that the count below can also show that a keyboard not handed
        // over got nothing.
        auto keyboard = std::make_shared<FakeKeyEventPoster>();
        PasteRoutes routes(desktopRouteFactory(fake.queue(), fake.userDefaults()).remoteDesktop,
                           c.virtualKeyboard ? keyboard : nullptr);
        int changes = 0;
        auto watch = routes.changed.connect([&] { ++changes; });
        routes.start();
        ASSERT_TRUE(test::pumpUntil(
            fake.queue(), [&] { return routes.current() == PasteRoutes::Kind::remoteDesktop; }));
        EXPECT_TRUE(routes.post(paste));
        // One paste, two posted events, shows up as four keycode lines in the backend's log; the
        // later counts build on this.
        EXPECT_EQ(tier.backendLog().filter("keycode").size(), 4);

        ASSERT_EQ(tier.closeSessions(), 1u);
        ASSERT_TRUE(test::pumpUntil(fake.queue(), [&] { return routes.current() == c.after; }));
        // One change for the grant and one for the session's end.
        EXPECT_EQ(changes, 2);
        EXPECT_EQ(routes.isProcessTrusted(), c.virtualKeyboard);
        EXPECT_EQ(routes.post(paste), c.virtualKeyboard);
        EXPECT_EQ(keyboard->posted().size(), c.virtualKeyboard ? 2u : 0u);
        // Still 4: after the close nothing more reaches the desktop through the old session.
        EXPECT_EQ(tier.backendLog().filter("keycode").size(), 4);
        EXPECT_TRUE(fake.log().contains(Log::Level::error,
                                        "Paste: the remote desktop portal is not available: the "
                                        "desktop closed the remote desktop session"));

        // A new session has to be asked for. The second "remote start" below comes from this call,
        // and the paste after it brings the keycode lines from 4 to 8.
        routes.renewEndedSession();
        ASSERT_TRUE(test::pumpUntil(
            fake.queue(), [&] { return routes.current() == PasteRoutes::Kind::remoteDesktop; }));
        EXPECT_EQ(tier.backendLog().filter("remote start").size(), 2);
        EXPECT_TRUE(routes.post(paste));
        EXPECT_EQ(tier.backendLog().filter("keycode").size(), 8);
    }
}

// The desktop never answers the request (its dialog got lost, say): after the limit the routes
// stop saying that the user is being asked and say that the desktop did not answer; a consent
// that comes after all still brings the portal route.
TEST(PasteRoutes, ARequestTheDesktopLeavesUnansweredIsSaidToBeSoAndALateConsentCounts) {
    FakePlatform fake;
    auto& tier = test::PortalTier::shared();
    if (!tier.isRunning()) DRAV_TIER_UNAVAILABLE(tier.whyNot());
    tier.reset();
    // Set before start(), which sends the request that is to be held back.
    tier.leaveUnanswered("remote.Start");
    PasteRoutes routes(desktopRouteFactory(fake.queue(), fake.userDefaults()).remoteDesktop,
                       nullptr);
    int changes = 0;
    auto watch = routes.changed.connect([&] { ++changes; });
    routes.start();
    // The request must have reached the backend before the clock moves, so that it is really the
    // answer that is lacking.
    ASSERT_TRUE(
        test::pumpUntil(fake.queue(), [&] { return tier.backendLog().contains("remote start"); }));
    const double limit = std::chrono::duration<double>(PasteRoutes::answerLimit).count();
    // With the 2 minutes named in the log line this is 119 seconds, one short of the limit, and
    // nothing may have changed yet. The next advance(1) reaches it exactly.
    fake.queue().advance(limit - 1);
    EXPECT_TRUE(routes.awaitingRemoteDesktop());
    EXPECT_FALSE(routes.remoteDesktopUnanswered());
    EXPECT_EQ(changes, 0);

    fake.queue().advance(1);
    EXPECT_FALSE(routes.awaitingRemoteDesktop());
    EXPECT_TRUE(routes.remoteDesktopUnanswered());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(routes.current(), PasteRoutes::Kind::none);
    EXPECT_TRUE(fake.log().contains(
        Log::Level::error,
        "Paste: the desktop has not answered the remote desktop request in 2 minutes"));

    // Releases the one held request, so the consent belongs to the original start() and no second
    // request is made.
    ASSERT_EQ(tier.answerHeld(), 1u);
    ASSERT_TRUE(test::pumpUntil(
        fake.queue(), [&] { return routes.current() == PasteRoutes::Kind::remoteDesktop; }));
    EXPECT_FALSE(routes.remoteDesktopUnanswered());
    // One change when the limit passed, one when the late consent arrived.
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(routes.post(paste));
}

TEST(PasteRoutes, APromptAsksAgainForASessionTheDesktopEnded) {
    FakePlatform fake;
    test::RemoteDesktopStandIn portal;
    PasteRoutes routes(portal.factory(), nullptr);
    routes.start();
    portal.answer(false, "declined");
    EXPECT_FALSE(routes.isProcessTrustedWithPrompt());
    EXPECT_EQ(portal.answers.size(), 1u) << "a declined session is not asked for again";

    PasteRoutes granted(portal.factory(), nullptr);
    granted.start();
    portal.answer(true, "");
    portal.answer(false, "the desktop closed the remote desktop session");
    // False although it asks again: the new request has no answer yet when the call returns.
    EXPECT_FALSE(granted.isProcessTrustedWithPrompt());
    EXPECT_EQ(portal.answers.size(), 3u);
    portal.answer(true, "");
    EXPECT_TRUE(granted.isProcessTrusted());
    // With a session granted the prompt has nothing to ask, so the count stays at 3.
    EXPECT_TRUE(granted.isProcessTrustedWithPrompt());
    EXPECT_EQ(portal.answers.size(), 3u);
}

}  // namespace
}  // namespace drav::platform
