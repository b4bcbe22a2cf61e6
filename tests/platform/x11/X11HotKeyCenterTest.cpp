/*
 * Tests global hot keys against an Xvfb server. A second X client types through XTEST, the center
 * picks up its grabbed combinations, and the handler notes each press and release in `received`
 * while the main queue runs. The auto-repeat tests bypass the server and call the center's key
 * handlers directly, which gives them exact timestamps. Further X sessions play rival programs,
 * whose own grabs succeed or fail and so reveal which combinations the center holds.
 */
#include "platform/x11/X11HotKeyCenter.h"
#include "tests/platform/x11/X11TestClient.h"
// Xlib headers last, after the client header brought in Xlib itself.
#include <X11/extensions/XTest.h>
#undef Status

namespace drav::platform {
namespace {

using test::X11TestClient;
using EventKind = HotKeyCenter::EventKind;

// X key codes of the test server's evdev keymap.
constexpr unsigned leftControl = 37;
constexpr unsigned leftSuper = 133;
constexpr unsigned capsLock = 66;
constexpr unsigned numLock = 77;
constexpr unsigned f5 = 71;

// ⌃F5 in the stored form.
constexpr std::uint32_t macF5 = 96;
constexpr std::uint32_t carbonControl = 0x1000;
// Goes with each registration, but the fixture's handler records only the id, so the tests tell
// hot keys apart by id.
constexpr std::uint32_t ourSignature = 0x474C5343;

// Puts a center on the fixture's session and a typist on a connection of its own, so typed keys
// reach the center only by way of the server.
class X11HotKeyCenterTest : public test::XvfbTest {
protected:
    void SetUp() override {
        test::XvfbTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be checked here before the session is used.
        if (IsSkipped() || HasFatalFailure()) return;
        center = std::make_unique<X11HotKeyCenter>(session);
        center->addEventKinds({EventKind::hotKeyPressed, EventKind::hotKeyReleased});
        center->installHandler([this](const HotKeyCenter::Event& event) {
            received.push_back({event.kind == EventKind::hotKeyPressed, event.hotKeyId.id});
            return HotKeyCenter::noErr;
        });
        typist = std::make_unique<X11TestClient>(server->displayName());
        ASSERT_TRUE(typist->isOpen());
    }

    // The user's fingers: key presses (positive) and releases (negative) through XTest.
    void type(std::initializer_list<int> keys) {
        // The sign gives the direction: {37, 71, -71, -37} is Ctrl down, F5 down, F5 up, Ctrl up.
        for (const int key : keys)
            XTestFakeKeyEvent(typist->display(), static_cast<unsigned>(std::abs(key)), key > 0,
                              CurrentTime);
        // The server has handled the keys when this returns, so whatever the test does next comes
        // after them.
        XSync(typist->display(), False);
    }

    // Returns once `count` deliveries are in, or false after 5 seconds. It does not wait to see
    // whether more follow.
    bool waitFor(std::size_t count) {
        return fake.queue().runUntil([&] { return received.size() >= count; },
                                     std::chrono::seconds(5));
    }

    struct Delivered {
        bool pressed;
        std::uint32_t id;
        bool operator==(const Delivered&) const = default;
    };

    std::unique_ptr<X11HotKeyCenter> center;
    std::unique_ptr<X11TestClient> typist;
    std::vector<Delivered> received;
};

TEST_F(X11HotKeyCenterTest, AGrabbedCombinationDeliversPressAndReleaseWhateverTheLocksSay) {
    HotKeyCenter::HotKeyRef ref = 0;
    ASSERT_EQ(center->registerHotKey(macF5, carbonControl, {ourSignature, 7}, ref),
              HotKeyCenter::noErr);
    ASSERT_NE(ref, 0u);
    const int control = static_cast<int>(leftControl);
    const int key = static_cast<int>(f5);
    struct Case {
        const char* label;
        std::vector<int> lockToggle;  // typed before and again after, to put the lock back
        std::vector<int> keys;
    };
    // The locks must not hide the combination. In the last case Control goes up before F5, so the
    // modifiers no longer match when F5 is released, and the release must be delivered all the
    // same.
    const Case cases[] = {
        {"plain", {}, {control, key, -key, -control}},
        {"Caps Lock on",
         {static_cast<int>(capsLock), -static_cast<int>(capsLock)},
         {control, key, -key, -control}},
        {"Num Lock on",
         {static_cast<int>(numLock), -static_cast<int>(numLock)},
         {control, key, -key, -control}},
        {"modifier released first", {}, {control, key, -control, -key}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Starting empty makes the two deliveries awaited below belong to this case.
        received.clear();
        for (const int k : c.lockToggle) type({k});
        for (const int k : c.keys) type({k});
        ASSERT_TRUE(waitFor(2));
        // Each tap flips the lock in the server, and without the second one the lock would stay on
        // for the next case.
        for (const int k : c.lockToggle) type({k});
        EXPECT_EQ(received, (std::vector<Delivered>{{true, 7}, {false, 7}}));
    }

    // F5 without Control, and Control with Super, are somebody else's keys.
    received.clear();
    type({key, -key, static_cast<int>(leftSuper), control, key, -key, -control,
          -static_cast<int>(leftSuper)});
    // An absence cannot be waited for, so a matching combination follows to give waitFor something
    // that does arrive.
    type({control, key, -key, -control});
    ASSERT_TRUE(waitFor(2));
    EXPECT_EQ(received, (std::vector<Delivered>{{true, 7}, {false, 7}}));
}

TEST_F(X11HotKeyCenterTest, ACombinationHeldByAnotherClientIsRefusedAndLeavesNoVariantBehind) {
    // Other programs, each with its own connection.
    X11Session other(fake.queue(), server->displayName());
    // Two rivals are needed: one blocks a single variant, the other finds out afterwards which
    // variants are free.
    X11Session third(fake.queue(), server->displayName());
    ASSERT_TRUE(other.isAvailable() && third.isAvailable());
    // An X grab matches one exact modifier state. Caps Lock (LockMask) and Num Lock (Mod2Mask) can
    // each be on or off, so one combination takes 2 x 2 = 4 grabs.
    const unsigned variants[] = {ControlMask, ControlMask | LockMask, ControlMask | Mod2Mask,
                                 ControlMask | LockMask | Mod2Mask};
    // One variant held by another client is enough to make the returned status fail, although the
    // remaining grabs may still be granted. Callers therefore ungrab afterwards; ungrabbing a
    // variant that is not held does nothing.
    auto grabAll = [&](X11Session& client, bool grab) {
        return client.request([&](Display* display) {
            for (const unsigned modifiers : variants) {
                if (grab) {
                    XGrabKey(display, static_cast<int>(f5), modifiers, DefaultRootWindow(display),
                             False, GrabModeAsync, GrabModeAsync);
                } else {
                    XUngrabKey(display, static_cast<int>(f5), modifiers,
                               DefaultRootWindow(display));
                }
            }
        });
    };

    // Another program holds only the Caps Lock variant.
    ASSERT_TRUE(other
                    .request([](Display* display) {
                        // Blocking one variant of four lets the center's other grabs succeed,
                        // which forces it to undo them when it refuses.
                        XGrabKey(display, static_cast<int>(f5), ControlMask | LockMask,
                                 DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync);
                    })
                    .ok());
    // Starts at 99 so that the 0 expected below proves the failed call reset it.
    HotKeyCenter::HotKeyRef ref = 99;
    EXPECT_EQ(center->registerHotKey(macF5, carbonControl, {ourSignature, 1}, ref),
              HotKeyCenter::eventHotKeyExistsErr);
    EXPECT_EQ(ref, 0u);

    // It lets go; had we kept any of our variants, a third program could not take all four.
    ASSERT_TRUE(other
                    .request([](Display* display) {
                        XUngrabKey(display, static_cast<int>(f5), ControlMask | LockMask,
                                   DefaultRootWindow(display));
                    })
                    .ok());
    const XStatus free = grabAll(third, true);
    EXPECT_TRUE(free.ok()) << free.description();
    ASSERT_TRUE(grabAll(third, false).ok());

    // Ours now; and after unregistering, every variant is free again.
    ASSERT_EQ(center->registerHotKey(macF5, carbonControl, {ourSignature, 2}, ref),
              HotKeyCenter::noErr);
    // BadAccess is the server's answer when another client holds the same key and modifiers, so
    // here it shows that the center has its grab.
    const XStatus taken = grabAll(third, true);
    EXPECT_EQ(taken.errorCode, BadAccess);
    ASSERT_TRUE(grabAll(third, false).ok());
    ASSERT_EQ(center->unregisterHotKey(ref), HotKeyCenter::noErr);
    const XStatus freed = grabAll(third, true);
    EXPECT_TRUE(freed.ok()) << freed.description();
}

TEST_F(X11HotKeyCenterTest, CombinationsX11CannotExpressAreRefusedNeverWidened) {
    struct Case {
        const char* label;
        std::uint32_t keyCode;
        std::uint32_t modifiers;
    };
    // Ignoring what X cannot express would widen the grab: 0x20000 dropped from the first case
    // leaves plain Control+F5, and 0x400 dropped from the last leaves bare F5, taken from other
    // programs.
    const Case cases[] = {{"function bit", macF5, 0x20000 | carbonControl},
                          {"Fn key", 63, 0},
                          {"unmapped key code", 52, carbonControl},
                          {"Caps Lock bit", macF5, 0x400}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        HotKeyCenter::HotKeyRef ref = 0;
        EXPECT_EQ(center->registerHotKey(c.keyCode, c.modifiers, {ourSignature, 1}, ref),
                  HotKeyCenter::eventHotKeyInvalidErr);
    }
    // After four refusals the plain combination still registers, so none of them left a claim on
    // it.
    HotKeyCenter::HotKeyRef ref = 0;
    ASSERT_EQ(center->registerHotKey(macF5, carbonControl, {ourSignature, 1}, ref),
              HotKeyCenter::noErr);
    // The same program cannot hold one combination twice.
    HotKeyCenter::HotKeyRef second = 0;
    // X lets one client grab the same key again without an error, so this refusal has to come from
    // the center's own records.
    EXPECT_EQ(center->registerHotKey(macF5, carbonControl, {ourSignature, 2}, second),
              HotKeyCenter::eventHotKeyExistsErr);
}

TEST_F(X11HotKeyCenterTest, RepeatsNeverCountAsPressesWithOrWithoutDetectableAutoRepeat) {
    EXPECT_TRUE(center->hasDetectableAutoRepeat());
    HotKeyCenter::HotKeyRef ref = 0;
    ASSERT_EQ(center->registerHotKey(macF5, carbonControl, {ourSignature, 3}, ref),
              HotKeyCenter::noErr);
    const std::vector<Delivered> onePressOneRelease{{true, 3}, {false, 3}};

    // Detectable: a held key sends more presses and one release.
    center->handleKeyPress(f5, ControlMask, 100);
    // No release came since the press at 100, so this press and the one at 160 are repeats of a
    // key still down.
    center->handleKeyPress(f5, ControlMask, 130);
    center->handleKeyPress(f5, ControlMask, 160);
    center->handleKeyRelease(f5, 200);
    fake.queue().runUntilIdle();
    EXPECT_EQ(received, onePressOneRelease);

    // Without it: release and press pairs with one timestamp, then the real release.
    received.clear();
    center->setDetectableAutoRepeatForTesting(false);
    // The releases at 330 and 360 each have a press with the same timestamp and cancel out. The
    // one at 400 has no such partner, so it is the real release.
    center->handleKeyPress(f5, ControlMask, 300);
    center->handleKeyRelease(f5, 330);
    center->handleKeyPress(f5, ControlMask, 330);
    center->handleKeyRelease(f5, 360);
    center->handleKeyPress(f5, ControlMask, 360);
    center->handleKeyRelease(f5, 400);
    fake.queue().runUntilIdle();
    EXPECT_EQ(received, onePressOneRelease);

    // A quick second tap has its own timestamp and counts.
    received.clear();
    // The release at 510 and the press at 520 differ in time, so they are no repeat pair and two
    // taps are delivered. LockMask on the second press must not matter.
    center->handleKeyPress(f5, ControlMask, 500);
    center->handleKeyRelease(f5, 510);
    center->handleKeyPress(f5, ControlMask | LockMask, 520);
    center->handleKeyRelease(f5, 530);
    fake.queue().runUntilIdle();
    EXPECT_EQ(received, (std::vector<Delivered>{{true, 3}, {false, 3}, {true, 3}, {false, 3}}));
}

TEST_F(X11HotKeyCenterTest, NothingIsDeliveredWhileTheKindsAreNotSelected) {
    HotKeyCenter::HotKeyRef ref = 0;
    ASSERT_EQ(center->registerHotKey(macF5, carbonControl, {ourSignature, 4}, ref),
              HotKeyCenter::noErr);
    // SetUp had selected both kinds; they are taken away here without unregistering the hot key.
    center->removeEventKinds({EventKind::hotKeyPressed, EventKind::hotKeyReleased});
    center->handleKeyPress(f5, ControlMask, 100);
    center->handleKeyRelease(f5, 110);
    EXPECT_TRUE(received.empty());
}

}  // namespace
}  // namespace drav::platform
