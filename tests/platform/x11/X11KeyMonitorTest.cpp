/*
 * Tests how a chosen key stands in for FN on X. Keys are pressed through XTEST, and the monitor
 * turns them into flag changes: function set on press, cleared on release, and one chord event
 * when another key joins in between. Changes arrive through the main queue, so the tests wait for
 * a count and then compare the whole list, which also exposes wrong order. Monitors are installed
 * before the keys that they should hear. The last tests look at the session's reader subscriptions
 * and at a display that cannot be opened.
 */
#include <mutex>

#include "platform/x11/X11KeyMonitor.h"
#include "platform/x11/XTestKeyEventPoster.h"
#include "tests/platform/x11/X11TestClient.h"
// Xlib headers last, after the client header brought in Xlib itself.
#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace drav::platform {
namespace {

using test::X11TestClient;
using Events = std::vector<KeyMonitor::Event>;

const KeyMonitor::Event fnDown{LocalEvent::function};
const KeyMonitor::Event fnUp{0};
const KeyMonitor::Event fnChord{LocalEvent::function, true};

class X11KeyMonitorTest : public test::XvfbTest {
protected:
    // Presses or releases the key of that keysym through XTEST, as the user's keyboard would.
    void key(KeySym keysym, bool down) {
        // A failed assertion here returns from key() alone; the test goes on and is reported as
        // failed.
        ASSERT_TRUE(session
                        ->request([&](Display* display) {
                            XTestFakeKeyEvent(display, XKeysymToKeycode(display, keysym), down,
                                              CurrentTime);
                        })
                        .ok());
    }
    void tap(KeySym keysym) {
        key(keysym, true);
        key(keysym, false);
    }

    // Runs the main queue until `events` holds `count` changes.
    bool waitFor(const Events& events, std::size_t count) {
        // Stops as soon as `count` is reached, so a later change is seen only by a later wait.
        return fake.queue().runUntil([&] { return events.size() >= count; },
                                     std::chrono::seconds(5));
    }

    // The result is empty when no monitor could be installed, so asserting on it checks the
    // installation as well.
    std::optional<KeyMonitor::Token> listen(KeyMonitor& monitor, Events& into) {
        return monitor.addGlobalFlagsChangedMonitor(
            [&into](const KeyMonitor::Event& event) { into.push_back(event); });
    }
};

TEST_F(X11KeyMonitorTest, RightCtrlReachesTheMonitorWhileAnotherWindowHasTheFocusAndKeepsIt) {
    X11TestClient client(server->displayName());
    ASSERT_TRUE(client.isOpen());
    const Window window = client.createWindow("editor", "Editor", "Editor");
    client.focus(window);

    X11KeyMonitor monitor(session, fake.queue(), "Control_R");
    Events events;
    ASSERT_TRUE(listen(monitor, events));
    EXPECT_TRUE(fake.log().contains(Log::Level::info, "X11KeyMonitor: Control_R stands in for FN"));

    // Typing comes first: the stand-in's press must be the first thing heard.
    tap(XK_a);
    tap(XK_Shift_L);
    tap(XK_Control_L);
    key(XK_Control_R, true);
    ASSERT_TRUE(waitFor(events, 1));
    key(XK_Control_R, false);
    ASSERT_TRUE(waitFor(events, 2));
    EXPECT_EQ(events, (Events{fnDown, fnUp}));

    // The focused program still gets every key, the stand-in included.
    const auto keys = client.waitForKeyEvents(8, std::chrono::seconds(5));
    ASSERT_EQ(keys.size(), 8u);
    EXPECT_EQ(XkbKeycodeToKeysym(client.display(), keys[6].keycode, 0, 0), XK_Control_R);
    EXPECT_EQ(keys[6].type, KeyPress);
    EXPECT_EQ(keys[7].type, KeyRelease);
}

TEST_F(X11KeyMonitorTest, KeysArriveWhileAnotherProgramGrabsTheKeyboard) {
    X11TestClient client(server->displayName());
    ASSERT_TRUE(client.isOpen());
    const Window window = client.createWindow("grabber", "Grabber", "Grabber");
    // An active grab sends ordinary key events to the grabbing client alone, so the monitor cannot
    // depend on those. The call returns GrabSuccess only if the window is already viewable.
    ASSERT_EQ(
        XGrabKeyboard(client.display(), window, False, GrabModeAsync, GrabModeAsync, CurrentTime),
        GrabSuccess);
    XSync(client.display(), False);

    X11KeyMonitor monitor(session, fake.queue(), "Control_R");
    Events events;
    ASSERT_TRUE(listen(monitor, events));
    tap(XK_Control_R);
    ASSERT_TRUE(waitFor(events, 2));
    EXPECT_EQ(events, (Events{fnDown, fnUp}));
}

// Mended: the chord used to end the press as a release (a dictation gesture) and made the next
// press of the stand-in count for nothing.
TEST_F(X11KeyMonitorTest, RightCtrlWithCIsAChordAndTheFocusedWindowStillGetsCtrlC) {
    X11TestClient client(server->displayName());
    ASSERT_TRUE(client.isOpen());
    const Window window = client.createWindow("editor", "Editor", "Editor");
    client.focus(window);

    X11KeyMonitor monitor(session, fake.queue(), "Control_R");
    Events events;
    ASSERT_TRUE(listen(monitor, events));

    key(XK_Control_R, true);
    key(XK_c, true);
    // C is still down at this point, so the chord has to be reported on its press, not on its
    // release.
    ASSERT_TRUE(waitFor(events, 2));
    EXPECT_EQ(events, (Events{fnDown, fnChord}));
    key(XK_c, false);
    tap(XK_v);  // Ctrl+V in the same press: the chord was told once
    key(XK_Control_R, false);
    ASSERT_TRUE(waitFor(events, 3));
    EXPECT_EQ(events, (Events{fnDown, fnChord, fnUp}));

    // The press after a chord is an ordinary one, at once.
    tap(XK_Control_R);
    ASSERT_TRUE(waitFor(events, 5));
    EXPECT_EQ(events, (Events{fnDown, fnChord, fnUp, fnDown, fnUp}));

    // The focused program got its shortcut: C went down with Control held.
    const auto keys = client.waitForKeyEvents(8, std::chrono::seconds(5));
    ASSERT_EQ(keys.size(), 8u);
    EXPECT_EQ(XkbKeycodeToKeysym(client.display(), keys[1].keycode, 0, 0), XK_c);
    EXPECT_EQ(keys[1].type, KeyPress);
    // The state in an X key event is that from just before it, so ControlMask here means Control
    // was already down when C was pressed.
    EXPECT_TRUE(keys[1].state & ControlMask);
}

// The paste of a finished dictation may come while the user already holds the stand-in for the
// next one: our own Ctrl+V is no shortcut of the user's, and must not take that recording back.
TEST_F(X11KeyMonitorTest, TheProgramsOwnPasteDuringAPressIsNoChord) {
    X11KeyMonitor monitor(session, fake.queue(), "Control_R");
    Events events;
    ASSERT_TRUE(listen(monitor, events));
    // The poster gets the same session that key() presses through, so the connection cannot be
    // what tells the program's keys from the user's.
    XTestKeyEventPoster poster(session);

    key(XK_Control_R, true);
    ASSERT_TRUE(waitFor(events, 1));
    ASSERT_TRUE(poster.post({{KeyEventPoster::keyCodeV, true, KeyEventPoster::commandFlag},
                             {KeyEventPoster::keyCodeV, false, KeyEventPoster::commandFlag}}));
    key(XK_Control_R, false);
    ASSERT_TRUE(waitFor(events, 2));
    // Had the paste counted as a chord, fnChord would stand second in this list.
    EXPECT_EQ(events, (Events{fnDown, fnUp}));

    // The user's own Ctrl+V right after is a chord as ever.
    key(XK_Control_R, true);
    tap(XK_v);
    key(XK_Control_R, false);
    // Two changes from the first press plus down, chord and up from this one make five.
    ASSERT_TRUE(waitFor(events, 5));
    EXPECT_EQ(events, (Events{fnDown, fnUp, fnDown, fnChord, fnUp}));
}

TEST_F(X11KeyMonitorTest, AnotherStandInIsNamedByItsKeysym) {
    X11KeyMonitor monitor(session, fake.queue(), "Alt_R");
    Events events;
    ASSERT_TRUE(listen(monitor, events));
    // Once another key is named, the default one has no role and must go unheard.
    tap(XK_Control_R);
    key(XK_Alt_R, true);
    ASSERT_TRUE(waitFor(events, 1));
    key(XK_Alt_R, false);
    ASSERT_TRUE(waitFor(events, 2));
    EXPECT_EQ(events, (Events{fnDown, fnUp}));
}

TEST_F(X11KeyMonitorTest, AWrongKeyNameFallsBackToRightCtrlAndSaysSo) {
    // The byte \xff is not valid UTF-8, so the log is expected to show U+FFFD, bytes EF BF BD, in
    // its place.
    X11KeyMonitor monitor(session, fake.queue(), "NoSuchKey\xff");
    EXPECT_TRUE(fake.log().contains(
        Log::Level::error,
        "X11KeyMonitor: \"NoSuchKey\xEF\xBF\xBD\" names no key; Control_R stands in for FN"));
    Events events;
    ASSERT_TRUE(listen(monitor, events));
    tap(XK_Control_R);
    ASSERT_TRUE(waitFor(events, 2));
    EXPECT_EQ(events, (Events{fnDown, fnUp}));
}

TEST_F(X11KeyMonitorTest, TheKeyIsFoundAgainWhenTheKeyboardMapChanges) {
    X11TestClient client(server->displayName());
    ASSERT_TRUE(client.isOpen());
    Display* display = client.display();
    // The keysym must be missing at first, or the monitor would find a key at once and the later
    // remap would prove nothing.
    ASSERT_EQ(XKeysymToKeycode(display, XK_Greek_OMEGA), 0) << "the test needs an absent keysym";

    // A key code that gives nothing yet.
    int low = 0, high = 0, perCode = 0;
    XDisplayKeycodes(display, &low, &high);
    KeySym* map = XGetKeyboardMapping(display, low, high - low + 1, &perCode);
    int freeCode = 0;
    // The map is one flat array with perCode keysyms for each code, starting at `low`: with
    // perCode 7, code low + 2 begins at index 14. A code is free when all its entries are 0. X key
    // codes start at 8, so 0 can mean that none was found.
    for (int code = high; code >= low && !freeCode; --code) {
        bool empty = true;
        for (int i = 0; i < perCode; ++i) empty = empty && map[(code - low) * perCode + i] == 0;
        if (empty) freeCode = code;
    }
    XFree(map);
    ASSERT_NE(freeCode, 0);
    const auto remap = [&](KeySym keysym) {
        // The sync makes sure the server has the new map before a key is pressed from the other
        // connection.
        XChangeKeyboardMapping(display, freeCode, 1, &keysym, 1);
        XSync(display, False);
    };
    // Presses by key code, not by keysym, because the key must still be released after its keysym
    // has been taken away.
    const auto pressFree = [&](bool down) {
        ASSERT_TRUE(session
                        ->request([&](Display* requests) {
                            XTestFakeKeyEvent(requests, freeCode, down, CurrentTime);
                        })
                        .ok());
    };

    X11KeyMonitor monitor(session, fake.queue(), "Greek_OMEGA");
    Events events;
    ASSERT_TRUE(listen(monitor, events));
    // A valid name without a key is treated differently from a wrong name: the monitor is
    // installed and waits, with no fallback to Control_R.
    EXPECT_TRUE(fake.log().contains(
        Log::Level::error,
        "X11KeyMonitor: no key of the keyboard gives Greek_OMEGA; FN waits for one"));

    remap(XK_Greek_OMEGA);
    pressFree(true);
    ASSERT_TRUE(waitFor(events, 1));
    EXPECT_EQ(events, (Events{fnDown}));

    // The key is taken away while held: its release could never be recognised, so it ends now.
    remap(NoSymbol);
    // No key has been released yet, so this second change can come only from the new keyboard map.
    ASSERT_TRUE(waitFor(events, 2));
    EXPECT_EQ(events, (Events{fnDown, fnUp}));
    // Lets the key go in the server too, so that it does not stay held there.
    pressFree(false);
}

TEST_F(X11KeyMonitorTest, KeysAreObservedOnlyWhileAGlobalMonitorIsInstalled) {
    X11KeyMonitor monitor(session, fake.queue(), "Control_R");
    Events first, second, local;
    const auto token = listen(monitor, first);
    ASSERT_TRUE(token);
    const auto localToken =
        monitor.addLocalFlagsChangedMonitor([&](const KeyMonitor::Event& event) {
            local.push_back(event);
            return event;
        });
    ASSERT_TRUE(localToken);
    key(XK_Control_R, true);
    ASSERT_TRUE(waitFor(first, 1));
    // Removed while the key is held, so `first` never hears the release and keeps its single
    // fnDown.
    monitor.removeMonitor(*token);
    key(XK_Control_R, false);
    tap(XK_Control_R);

    ASSERT_TRUE(listen(monitor, second));
    // The monitor must not still believe the key is down from the first press, or this one would
    // be taken for a repeat and lost.
    key(XK_Control_R, true);
    ASSERT_TRUE(waitFor(second, 1));
    EXPECT_EQ(second, (Events{fnDown})) << "nothing from the time nobody listened";
    EXPECT_EQ(first, (Events{fnDown}));
    EXPECT_TRUE(local.empty()) << "raw keys go to the global monitors only";
    key(XK_Control_R, false);
}

using X11SessionReaderTest = test::XvfbTest;

TEST_F(X11SessionReaderTest, ReaderSubscribersSeeGenericEventsWithTheirDataBeforeTheMainQueue) {
    // Guards the two variables below, which the reader's callback writes on a thread other than
    // the test's.
    std::mutex mutex;
    std::vector<int> onReader;  // raw event types, as the reader saw them
    bool readerOffMain = true;
    auto reader = session->subscribeOnReader(GenericEvent, [&](const XEvent& event) {
        std::lock_guard lock(mutex);
        readerOffMain = readerOffMain && !fake.queue().isMainThread();
        if (event.xcookie.data) onReader.push_back(event.xcookie.evtype);
    });
    int onMain = 0, onMainWithData = 0;
    auto main = session->subscribe(GenericEvent, [&](const XEvent& event) {
        ++onMain;
        onMainWithData += event.xcookie.data != nullptr;
    });
    ASSERT_TRUE(session
                    ->requestOnEventConnection([](Display* display) {
                        // A client has to announce its XInput 2 version before it selects events.
                        // The selection is made on the event connection because X sends events to
                        // the client that selected them.
                        int major = 2, minor = 2;
                        XIQueryVersion(display, &major, &minor);
                        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
                        XISetMask(bits, XI_RawKeyPress);
                        XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
                        XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
                    })
                    .ok());
    ASSERT_TRUE(session
                    ->request([](Display* display) {
                        const KeyCode code = XKeysymToKeycode(display, XK_b);
                        XTestFakeKeyEvent(display, code, True, CurrentTime);
                        XTestFakeKeyEvent(display, code, False, CurrentTime);
                    })
                    .ok());
    // Waiting for the main queue is enough, since the reader's subscribers are called before the
    // event is queued.
    ASSERT_TRUE(fake.queue().runUntil([&] { return onMain >= 1; }));
    std::lock_guard lock(mutex);
    // Only XI_RawKeyPress was selected, so the release of b adds nothing and exactly one entry is
    // expected.
    EXPECT_EQ(onReader, std::vector<int>{XI_RawKeyPress});
    EXPECT_TRUE(readerOffMain);
    EXPECT_EQ(onMainWithData, 0) << "queued events never point at the reader's data";
}

TEST(X11KeyMonitorWithoutDisplay, InstallsNoGlobalMonitor) {
    FakePlatform fake;
    // No server is expected under this display number, so the session is built without a usable
    // connection.
    auto session = std::make_shared<X11Session>(fake.queue(), "unix:59999");
    X11KeyMonitor monitor(session, fake.queue(), "Control_R");
    // Without a display the caller gets no token rather than a monitor that would stay silent.
    EXPECT_EQ(monitor.addGlobalFlagsChangedMonitor([](const KeyMonitor::Event&) {}), std::nullopt);
    monitor.removeMonitor(1);  // nothing to remove
}

}  // namespace
}  // namespace drav::platform
