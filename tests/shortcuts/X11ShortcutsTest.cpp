/*
 * Runs the shortcut layer against a private X server instead of the fake hot-key centre. The
 * fixture starts the server, opens a session on it and puts an X11 centre into the fake platform,
 * so that storing a Name's shortcut results in a real key grab. A second connection types the
 * keys, and the resulting events reach the actions while waitFor runs the fake's queue. The
 * actions append to a shared log, which the tests compare.
 */
#include <gtest/gtest.h>

#include "platform/fake/FakePlatform.h"
#include "platform/x11/X11HotKeyCenter.h"
#include "platform/x11/X11Session.h"
#include "shortcuts/CarbonGlobalShortcuts.h"
#include "shortcuts/Handlers.h"
#include "shortcuts/Name.h"
#include "tests/shortcuts/ShortcutSamples.h"
#include "tests/support/Tier.h"
#include "tests/support/XvfbServer.h"
// Xlib last: its macros must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#undef Status

namespace drav::GlobalShortcuts {
namespace {

using Strings = std::vector<std::string>;

// X key codes of the test server's evdev keymap.
constexpr int leftControl = 37;
constexpr int capsLock = 66;
constexpr int f5 = 71;
constexpr int f6 = 72;

// Shortcuts use macOS key codes and the typed keys use X key codes, so Key::f6 here and the
// constant f6 above are different numbers for the same key.
const Shortcut controlF6(Key::f6.rawValue, CarbonModifier::controlKey);

// The whole layer on a real X server: the system's hot keys are X11 grabs, the user's fingers
// are XTest key events from another client.
class X11Shortcuts : public testing::Test {
protected:
    void SetUp() override {
        if (!test::XvfbServer::isInstalled()) DRAV_TIER_UNAVAILABLE("Xvfb is not installed");
        server = std::make_unique<test::XvfbServer>();
        session = std::make_shared<platform::X11Session>(fake.queue(), server->displayName());
        ASSERT_TRUE(session->isAvailable());
        // This must happen before a test stores a shortcut, or the registration would go to the
        // fake centre and no grab would exist.
        fake.platform().hotKeyCenter = std::make_shared<platform::X11HotKeyCenter>(session);
        typist = XOpenDisplay(server->displayName().c_str());
        ASSERT_NE(typist, nullptr);
    }

    // GoogleTest calls this even when SetUp stopped early, so typist may still be null.
    void TearDown() override {
        if (typist) XCloseDisplay(typist);
        // Our grabs go while the server still runs.
        fake.platform().hotKeyCenter.reset();
    }

    // Presses (positive) and releases (negative) of X key codes.
    void type(std::initializer_list<int> keys) {
        for (const int key : keys)
            XTestFakeKeyEvent(typist, static_cast<unsigned>(std::abs(key)), key > 0, CurrentTime);
        // Waits until the server has processed the keys, so consecutive calls keep their order.
        XSync(typist, False);
    }

    // The five-second limit turns a lost event into a failed assertion instead of a hang.
    bool waitFor(std::size_t count) {
        return fake.queue().runUntil([&] { return log.size() >= count; }, std::chrono::seconds(5));
    }

    // Members are destroyed in reverse order: the session goes before the server, and the fake,
    // whose queue the session uses, goes last.
    platform::FakePlatform fake;
    std::unique_ptr<test::XvfbServer> server;
    std::shared_ptr<platform::X11Session> session;
    Display* typist = nullptr;
    Strings log;
};

TEST_F(X11Shortcuts, AStoredShortcutRunsItsActionsOnPressAndRelease) {
    const Name name("x11");
    name.setShortcut(controlF5);
    onKeyDown(name, [this] { log.push_back("down"); });
    onKeyUp(name, [this] { log.push_back("up"); });
    ASSERT_TRUE(isEnabled(name));

    struct Case {
        const char* label;
        std::vector<int> keys;
    };
    // The Caps Lock case taps the key again at the end, so the next case starts with the lock off.
    // In the last case F5 is released when Control is already up, and "up" must still arrive.
    const Case cases[] = {
        {"plain", {leftControl, f5, -f5, -leftControl}},
        {"Caps Lock on",
         {capsLock, -capsLock, leftControl, f5, -f5, -leftControl, capsLock, -capsLock}},
        {"Control released first", {leftControl, f5, -leftControl, -f5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        log.clear();
        for (const int key : c.keys) type({key});
        ASSERT_TRUE(waitFor(2));
        EXPECT_EQ(log, (Strings{"down", "up"}));
    }
}

TEST_F(X11Shortcuts, ACombinationAnotherProgramHoldsIsRefusedAndPrinted) {
    platform::X11Session other(fake.queue(), server->displayName());
    // The grab must be confirmed before the Name is stored, otherwise the refusal would depend on
    // timing.
    ASSERT_TRUE(other
                    .request([](Display* display) {
                        XGrabKey(display, f6, ControlMask, DefaultRootWindow(display), False,
                                 GrabModeAsync, GrabModeAsync);
                    })
                    .ok());
    const Name name("taken");
    testing::internal::CaptureStdout();
    name.setShortcut(controlF6);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error registering hotkey \u2303F6: -9878\n");
    EXPECT_FALSE(isEnabled(name));
    EXPECT_EQ(name.shortcut(), controlF6);

    // Once the other program lets go, enabling the Name grabs it.
    ASSERT_TRUE(other
                    .request([](Display* display) {
                        // X releases a grab only for the client that made it, so this goes through
                        // the same session.
                        XUngrabKey(display, f6, ControlMask, DefaultRootWindow(display));
                    })
                    .ok());
    enable(name);
    EXPECT_TRUE(isEnabled(name));
}

}  // namespace
}  // namespace drav::GlobalShortcuts
