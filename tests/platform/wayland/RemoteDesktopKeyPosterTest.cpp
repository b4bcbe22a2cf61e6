#include <gtest/gtest.h>

#include <QRegularExpression>
#include <cctype>
#include <chrono>
#include <optional>
#include <string>

#include "platform/fake/FakePlatform.h"
#include "platform/wayland/RemoteDesktopKeyPoster.h"
#include "tests/platform/wayland/PasteKeystroke.h"
#include "tests/platform/wayland/PortalTier.h"

namespace drav::platform {
namespace {

using test::PortalTier;
using test::pumpUntil;
using Event = KeyEventPoster::KeyEvent;

// The real portal front-end on a private bus, with the desktop played by our stand-in back-end.
class RemoteDesktopKeyPosterTest : public testing::Test {
protected:
    void SetUp() override {
        if (!tier.isRunning()) DRAV_TIER_UNAVAILABLE(tier.whyNot());
        tier.reset();
    }

    // The outcome of connect(): "ok" or the reason.
    std::string connect(RemoteDesktopKeyPoster& poster) {
        std::optional<std::string> outcome;
        poster.connect([&](bool ok, std::string reason) { outcome = ok ? "ok" : reason; });
        if (!pumpUntil(platform.queue(), [&] { return outcome.has_value(); })) return "no answer";
        return *outcome;
    }
    // Every key event the desktop got, key codes and key symbols alike.
    QStringList keys() { return tier.backendLog().filter(QRegularExpression("^key(sym|code) ")); }

    FakePlatform platform;
    PortalTier& tier = PortalTier::shared();
};

// Ctrl+V goes out as the physical keys: a key symbol would be looked up in the active layout,
// and a Russian one has no "v".
TEST_F(RemoteDesktopKeyPosterTest, PastesExactlyCtrlVOnThePhysicalKeysOnceConnected) {
    RemoteDesktopKeyPoster poster(platform.queue(), platform.userDefaults());
    EXPECT_FALSE(poster.post(test::pasteKeystroke));  // not connected yet: nothing goes out

    ASSERT_EQ(connect(poster), "ok");
    EXPECT_TRUE(poster.isConnected());
    EXPECT_TRUE(tier.backendLog().contains("remote select types=1 options=types"));

    std::vector<Event> events = test::pasteKeystroke;
    events.insert(events.begin() + 1, Event{0, true, 0});  // not the paste: skipped
    EXPECT_TRUE(poster.post(events));
    EXPECT_EQ(keys(), (QStringList{"keycode 29 down", "keycode 47 down", "keycode 47 up",
                                   "keycode 29 up"}));

    // One consent serves every paste of the session.
    EXPECT_EQ(connect(poster), "ok");
    EXPECT_TRUE(poster.post(test::pasteKeystroke));
    EXPECT_EQ(keys().size(), 8);
    EXPECT_EQ(tier.backendLog().filter("remote start").size(), 1);
}

TEST_F(RemoteDesktopKeyPosterTest, AKeyThatFailsIsStillReleased) {
    RemoteDesktopKeyPoster poster(platform.queue(), platform.userDefaults());
    ASSERT_EQ(connect(poster), "ok");
    // The desktop ends the session; its Closed signal has not reached us yet, so the portal
    // refuses the key-down. Its key-up is sent all the same (and refused too).
    ASSERT_EQ(tier.closeSessions(), 1u);
    EXPECT_FALSE(poster.post(test::pasteKeystroke));
    std::vector<std::string> refused;
    for (const auto& line : platform.log().lines())
        if (line.text.rfind("RemoteDesktopKeyPoster: a key event failed", 0) == 0)
            refused.push_back(line.text);
    EXPECT_EQ(refused.size(), 2u) << testing::PrintToString(refused);
    EXPECT_TRUE(keys().isEmpty());
}

// The portal stops answering: the paste gives up within one budget for the whole keystroke (the
// program stands still meanwhile), and what it sent is a pressed key and its release, which the
// desktop gets in order once the portal answers again.
TEST_F(RemoteDesktopKeyPosterTest, AHungPortalHoldsThePasteForOneBudgetAndLeavesNoKeyDown) {
    RemoteDesktopKeyPoster poster(platform.queue(), platform.userDefaults());
    ASSERT_EQ(connect(poster), "ok");
    tier.freezeFrontend(true);
    const auto started = std::chrono::steady_clock::now();
    const bool posted = poster.post(test::pasteKeystroke);
    const auto held = std::chrono::steady_clock::now() - started;
    tier.freezeFrontend(false);
    EXPECT_FALSE(posted);
    EXPECT_LT(held, 2 * RemoteDesktopKeyPoster::keystrokeBudget);
    ASSERT_TRUE(pumpUntil(platform.queue(), [&] { return keys().size() >= 2; }));
    EXPECT_EQ(keys(), (QStringList{"keycode 29 down", "keycode 29 up"}));

    // Awake again, it pastes as before.
    EXPECT_TRUE(poster.post(test::pasteKeystroke));
    EXPECT_EQ(keys().size(), 6);
}

TEST_F(RemoteDesktopKeyPosterTest, ADeclinedOrFailedSessionLeavesItDisconnected) {
    struct Case {
        const char* method;
        unsigned response;
        const char* reason;
    };
    const Case cases[] = {
        {"remote.Start", 1, "starting the remote desktop session was declined"},
        {"remote.SelectDevices", 2, "selecting the keyboard failed (response 2)"},
        {"remote.CreateSession", 1, "creating the remote desktop session was declined"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        tier.reset();
        tier.refuse(c.method, c.response);
        RemoteDesktopKeyPoster poster(platform.queue(), platform.userDefaults());
        EXPECT_EQ(connect(poster), c.reason);
        EXPECT_FALSE(poster.isConnected());
        EXPECT_FALSE(poster.post(test::pasteKeystroke));
        EXPECT_TRUE(keys().isEmpty());
    }
}

TEST_F(RemoteDesktopKeyPosterTest, AClosedSessionDisconnectsUntilTheNextConnect) {
    RemoteDesktopKeyPoster poster(platform.queue(), platform.userDefaults());
    ASSERT_EQ(connect(poster), "ok");
    ASSERT_EQ(tier.closeSessions(), 1u);
    ASSERT_TRUE(pumpUntil(platform.queue(), [&] { return !poster.isConnected(); }));
    EXPECT_FALSE(poster.post(test::pasteKeystroke));
    EXPECT_TRUE(keys().isEmpty());

    ASSERT_EQ(connect(poster), "ok");
    EXPECT_TRUE(poster.post(test::pasteKeystroke));
    EXPECT_EQ(keys().size(), 4);
}

// A portal front-end that restarts takes the session with it and says nothing: the poster
// reports the session gone, sets a new one up on the new front-end and pastes through it.
TEST_F(RemoteDesktopKeyPosterTest, ARestartedPortalGetsTheSessionSetUpAgain) {
    RemoteDesktopKeyPoster poster(platform.queue(), platform.userDefaults());
    std::vector<std::string> sessions;
    poster.setSessionHandler(
        [&](bool connected, std::string reason) { sessions.push_back(connected ? "up" : reason); });
    ASSERT_EQ(connect(poster), "ok");

    ASSERT_TRUE(tier.restartFrontend()) << tier.whyNot();
    ASSERT_TRUE(pumpUntil(platform.queue(), [&] { return sessions.size() >= 2; }))
        << testing::PrintToString(sessions);
    EXPECT_EQ(sessions, (std::vector<std::string>{"the portal went away", "up"}));
    EXPECT_TRUE(poster.isConnected());
    EXPECT_EQ(tier.backendLog().filter("remote start").size(), 2);
    EXPECT_TRUE(poster.post(test::pasteKeystroke));
    EXPECT_EQ(keys(), (QStringList{"keycode 29 down", "keycode 47 down", "keycode 47 up",
                                   "keycode 29 up"}));
}

TEST_F(RemoteDesktopKeyPosterTest, KeepsTheNewestRestoreTokenAndOffersItNextTime) {
    const auto stored = [&] {
        return platform.userDefaults()
            .stringValue(RemoteDesktopKeyPoster::restoreTokenKey)
            .valueOr("none");
    };
    {
        RemoteDesktopKeyPoster poster(platform.queue(), platform.userDefaults());
        ASSERT_EQ(connect(poster), "ok");
        EXPECT_EQ(stored(), "none");  // this desktop keeps no consent across sessions
    }
    for (const char* token : {"token-1", "token-2"}) {
        tier.addToStartResults({{"restore_token", token}});
        RemoteDesktopKeyPoster poster(platform.queue(), platform.userDefaults());
        ASSERT_EQ(connect(poster), "ok");
        EXPECT_EQ(stored(), token);
    }

    // The front-end of this tier passes no token on to the desktop, so what the program asks for
    // is read off the bus.
    if (!tier.watchCalls("org.freedesktop.portal.RemoteDesktop", "SelectDevices"))
        DRAV_TIER_UNAVAILABLE("dbus-monitor is not installed");
    RemoteDesktopKeyPoster poster(platform.queue(), platform.userDefaults());
    ASSERT_EQ(connect(poster), "ok");
    // dbus-monitor's layout, with every run of white space made one space.
    std::string call;
    for (const char c : tier.stopWatching()) {
        const bool space = std::isspace(static_cast<unsigned char>(c));
        if (!space || (!call.empty() && call.back() != ' ')) call += space ? ' ' : c;
    }
    for (const char* option :
         {"string \"restore_token\" variant string \"token-2\"",
          "string \"persist_mode\" variant uint32 2", "string \"types\" variant uint32 1"})
        EXPECT_NE(call.find(option), std::string::npos) << option << " in " << call;
}

}  // namespace
}  // namespace drav::platform
