#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake/FakePlatform.h"
#include "platform/wayland/PortalHoldSource.h"
#include "shortcuts/Modifiers.h"
#include "tests/platform/wayland/PortalTier.h"

namespace drav::platform {
namespace {

using namespace std::chrono_literals;
using test::PortalTier;
using test::pumpUntil;

TEST(PortalTrigger, StoredShortcutsInTheTriggerSyntax) {
    namespace mod = GlobalShortcuts::CarbonModifier;
    struct Case {
        std::uint32_t keyCode;
        std::int64_t modifiers;
        std::optional<std::string> trigger;
    };
    const Case cases[] = {
        {2, mod::controlKey | mod::optionKey, "CTRL+ALT+d"},
        // Written in the syntax's order, whatever the bits' order.
        {49, mod::cmdKey | mod::shiftKey | mod::optionKey | mod::controlKey,
         "CTRL+ALT+SHIFT+LOGO+space"},
        {96, 0, "F5"},
        {36, mod::cmdKey, "LOGO+Return"},
        {50, mod::controlKey, "CTRL+grave"},
        // F-keys carry the function bit; the trigger has no such modifier.
        {122, mod::function | mod::shiftKey, "SHIFT+F1"},
        // A lone modifier key cannot be a shortcut; a key with no Linux code has no trigger.
        {62, mod::controlKey, std::nullopt},
        {56, 0, std::nullopt},
        {63, 0, std::nullopt},
        {0xffff, mod::controlKey, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.keyCode << " modifiers " << c.modifiers);
        EXPECT_EQ(PortalHoldSource::triggerOf(c.keyCode, static_cast<std::uint32_t>(c.modifiers)),
                  c.trigger);
    }
}

// The real portal front-end on a private bus, with the desktop played by our stand-in back-end.
class PortalHoldSourceTest : public testing::Test {
protected:
    void SetUp() override {
        if (!tier.isRunning()) DRAV_TIER_UNAVAILABLE(tier.whyNot());
        tier.reset();
    }

    std::unique_ptr<PortalHoldSource> startSource(std::chrono::milliseconds holdLimit = 60s) {
        auto source = std::make_unique<PortalHoldSource>(queue(), "dictate", "Диктовка",
                                                         "CTRL+ALT+d", holdLimit);
        source->start(
            {[this] { events.push_back("pressed"); }, [this] { events.push_back("released"); },
             [this](const std::string& reason) { events.push_back("failed: " + reason); }});
        return source;
    }

    // The front-end forwards the desktop's signals in order: once a signal for another session
    // has arrived, every earlier one has too.
    void passBarrier() {
        if (!barrier) {
            barrier = std::make_unique<PortalHoldSource>(queue(), "barrier", "barrier", "", 60s);
            barrier->start({[this] { ++barrierPresses; }, [] {}, [](const std::string&) {}});
            ASSERT_TRUE(pumpUntil(queue(), [&] {
                return platform.log().containsPrefix(
                    Log::Level::info, "PortalHoldSource: shortcut \"barrier\" bound");
            }));
        }
        const int before = barrierPresses;
        tier.activate("barrier");
        tier.deactivate("barrier");
        ASSERT_TRUE(pumpUntil(queue(), [&] { return barrierPresses > before; }));
    }

    // How many lines of the log begin so.
    int logged(const std::string& start) {
        int count = 0;
        for (const auto& line : platform.log().lines()) count += line.text.rfind(start, 0) == 0;
        return count;
    }
    int timesBound() { return logged("PortalHoldSource: shortcut \"dictate\" bound"); }
    // How often the desktop was asked to bind the shortcut.
    int bindings() { return tier.backendLog().filter("bind dictate").size(); }
    bool bound() {
        return platform.log().contains(
            Log::Level::info,
            "PortalHoldSource: shortcut \"dictate\" bound to \"Press CTRL+ALT+d\"");
    }
    bool eventCountIs(std::size_t count) {
        return pumpUntil(queue(), [&] { return events.size() >= count; }) && events.size() == count;
    }
    ManualMainQueue& queue() { return platform.queue(); }

    FakePlatform platform;
    PortalTier& tier = PortalTier::shared();
    std::vector<std::string> events;
    std::unique_ptr<PortalHoldSource> barrier;
    int barrierPresses = 0;
};

TEST_F(PortalHoldSourceTest, BindsTheShortcutAndHoldsFromActivatedToDeactivated) {
    auto source = startSource();
    ASSERT_TRUE(pumpUntil(queue(), [&] { return bound(); })) << testing::PrintToString(events);
    EXPECT_TRUE(tier.backendLog().contains("bind dictate trigger=CTRL+ALT+d description=Диктовка"));

    ASSERT_EQ(tier.activate("dictate"), 1u);
    ASSERT_TRUE(eventCountIs(1));
    // Some desktops repeat Activated while the key is held.
    for (int i = 0; i < 5; ++i) tier.activate("dictate");
    tier.deactivate("dictate");
    ASSERT_TRUE(eventCountIs(2));
    EXPECT_EQ(events, (std::vector<std::string>{"pressed", "released"}));

    // The next hold is an ordinary one.
    tier.activate("dictate");
    tier.deactivate("dictate");
    ASSERT_TRUE(eventCountIs(4));
    EXPECT_EQ(events, (std::vector<std::string>{"pressed", "released", "pressed", "released"}));
}

TEST_F(PortalHoldSourceTest, AHoldWithoutDeactivatedEndsAtTheLimit) {
    auto source = startSource(30s);
    ASSERT_TRUE(pumpUntil(queue(), [&] { return bound(); }));
    tier.activate("dictate");
    ASSERT_TRUE(eventCountIs(1));
    queue().advance(29.9);
    tier.activate("dictate");  // repeats do not extend the hold
    passBarrier();
    EXPECT_EQ(events.size(), 1u);
    queue().advance(0.1);
    EXPECT_EQ(events, (std::vector<std::string>{"pressed", "released"}));

    // The key is still down and the desktop still repeats: no new hold starts. Its late
    // Deactivated ends nothing, and the next Activated is a new press.
    tier.activate("dictate");
    passBarrier();
    EXPECT_EQ(events.size(), 2u);
    tier.deactivate("dictate");
    tier.activate("dictate");
    ASSERT_TRUE(eventCountIs(3));

    // A desktop that never sends Deactivated: once Activated has been quiet for a while, the
    // next one is a new press.
    queue().advance(30);
    EXPECT_EQ(events.size(), 4u);
    queue().advance(PortalHoldSource::quietAfterLimit.count() / 1000.0);
    tier.activate("dictate");
    ASSERT_TRUE(eventCountIs(5));
    EXPECT_EQ(events,
              (std::vector<std::string>{"pressed", "released", "pressed", "released", "pressed"}));
}

// The desktop closes the session (during a hold, here): the hold ends, the route does not fail,
// and the shortcut is bound again after a pause that doubles while the desktop keeps closing it
// and starts afresh once a session has lasted.
TEST_F(PortalHoldSourceTest, AClosedSessionIsBoundAgainAfterAPauseThatGrowsWhileClosingsRepeat) {
    auto source = startSource();
    ASSERT_TRUE(pumpUntil(queue(), [&] { return bindings() == 1; }));
    tier.activate("dictate");
    ASSERT_TRUE(eventCountIs(1));

    const auto closeAndRebind = [&](int pauseSeconds) {
        SCOPED_TRACE(testing::Message() << "pause " << pauseSeconds << " s");
        const int before = timesBound();
        const std::string said =
            "PortalHoldSource: the desktop closed the shortcut session; "
            "binding it again in " +
            std::to_string(pauseSeconds) + " s";
        const int saidBefore = logged(said);
        ASSERT_EQ(tier.closeSessions(), 1u);
        ASSERT_TRUE(pumpUntil(queue(), [&] { return logged(said) == saidBefore + 1; }));
        queue().advance(pauseSeconds - 0.01);
        EXPECT_EQ(bindings(), before) << "asked to bind again before the pause was over";
        queue().advance(0.01);
        ASSERT_TRUE(pumpUntil(queue(), [&] { return timesBound() == before + 1; }));
        ASSERT_TRUE(pumpUntil(queue(), [&] { return tier.activate("dictate") == 1; }));
        tier.deactivate("dictate");
    };
    closeAndRebind(1);
    closeAndRebind(2);
    closeAndRebind(4);
    queue().advance(PortalHoldSource::settledAfter.count());
    closeAndRebind(1);
    // The first hold, ended by the closing, and one hold on each new session; nothing failed.
    ASSERT_TRUE(eventCountIs(10)) << testing::PrintToString(events);
    for (std::size_t i = 0; i < events.size(); ++i)
        EXPECT_EQ(events[i], i % 2 ? "released" : "pressed") << i;
}

// A portal front-end that restarts takes the session with it and says nothing: the hold ends,
// and the shortcut is bound again on the new front-end.
TEST_F(PortalHoldSourceTest, ARestartedPortalGetsTheShortcutBoundAgain) {
    auto source = startSource();
    ASSERT_TRUE(pumpUntil(queue(), [&] { return bindings() == 1; }));
    tier.activate("dictate");
    ASSERT_TRUE(eventCountIs(1));

    ASSERT_TRUE(tier.restartFrontend()) << tier.whyNot();
    ASSERT_TRUE(pumpUntil(queue(), [&] { return bindings() == 2 && events.size() == 2; }))
        << testing::PrintToString(events);
    EXPECT_TRUE(platform.log().contains(
        Log::Level::info, "PortalHoldSource: the portal is back; binding the shortcut again"));
    ASSERT_TRUE(pumpUntil(queue(), [&] { return timesBound() == 2; }));
    tier.activate("dictate");
    tier.deactivate("dictate");
    ASSERT_TRUE(eventCountIs(4));
    EXPECT_EQ(events, (std::vector<std::string>{"pressed", "released", "pressed", "released"}));
}

TEST_F(PortalHoldSourceTest, ARefusedRequestFails) {
    struct Case {
        const char* method;
        unsigned response;
        const char* reason;
    };
    const Case cases[] = {
        {"shortcuts.BindShortcuts", 1, "failed: binding the shortcut was declined"},
        {"shortcuts.CreateSession", 2, "failed: creating the shortcut session failed (response 2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        tier.reset();
        events.clear();
        tier.refuse(c.method, c.response);
        auto source = startSource();
        ASSERT_TRUE(eventCountIs(1));
        EXPECT_EQ(events.front(), c.reason);
        EXPECT_FALSE(bound());
    }
}

TEST_F(PortalHoldSourceTest, ADesktopWithoutTheShortcutPortalFails) {
    struct Case {
        QStringList backendInterfaces;
        const char* reason;
    };
    const Case cases[] = {
        {{},
         "failed: the desktop offers no GlobalShortcuts portal "
         "(org.freedesktop.DBus.Error.ServiceUnknown"},
        {{"org.freedesktop.impl.portal.RemoteDesktop"},
         "failed: the desktop offers no GlobalShortcuts portal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        events.clear();
        ASSERT_TRUE(tier.restartFrontend(c.backendInterfaces)) << tier.whyNot();
        auto source = startSource();
        ASSERT_TRUE(eventCountIs(1));
        EXPECT_EQ(events.front().rfind(c.reason, 0), 0u) << events.front();
    }
    ASSERT_TRUE(tier.restartFrontend()) << tier.whyNot();
}

}  // namespace
}  // namespace drav::platform
