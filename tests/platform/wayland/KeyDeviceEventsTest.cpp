/*
 * Feeds hand-written streams of Linux input events to KeyDeviceEvents and checks which changes of
 * the watched key come out: down, up, or a chord when another key is pressed during the hold. The
 * hold is one state shared by all devices, so events carry a device number and the key stays down
 * until the last device lets go. Besides feed(), the tests cover the two other ways a hold can
 * end: a resync after lost events, and the removal of a device.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/wayland/KeyDeviceEvents.h"

namespace drav::platform {
namespace {

using Change = KeyDeviceEvents::Change;

// One record of a recorded stream: which device, and what it said.
struct Record {
    // A number chosen by the test; feed(), resync() and remove() tell devices apart by it.
    int device;
    std::uint16_t type;
    std::uint16_t code;
    // For EV_KEY, 1 is a press, 0 a release and 2 an auto-repeat.
    std::int32_t value;
};

constexpr int keyboard = 0, secondKeyboard = 1, mouse = 2;
// Ends a report. Most streams here leave it out, since key changes are reported without waiting
// for it; only the end of a gap depends on it.
constexpr Record syn(int device) {
    return {device, EV_SYN, SYN_REPORT, 0};
}
constexpr Record key(int device, std::uint16_t code, std::int32_t value) {
    return {device, EV_KEY, code, value};
}

std::string name(Change change) {
    switch (change) {
        case Change::none:
            return "";
        case Change::down:
            return "down";
        case Change::up:
            return "up";
        case Change::chord:
            return "chord";
    }
    // The switch has no default, so a compiler can warn about an enumerator it lacks; this line
    // serves values outside the enum.
    return "?";
}

// The changes a stream makes, in order.
std::vector<std::string> changesOf(KeyDeviceEvents& events, const std::vector<Record>& stream) {
    std::vector<std::string> changes;
    for (const auto& r : stream) {
        input_event event{};
        event.type = r.type;
        event.code = r.code;
        event.value = r.value;
        // Events that change nothing map to an empty name and are dropped, so the expected lists
        // hold real changes only.
        if (const auto change = name(events.feed(r.device, event)); !change.empty())
            changes.push_back(change);
    }
    return changes;
}

TEST(KeyDeviceEvents, StreamsOfTheStandInAndOtherKeys) {
    struct Case {
        const char* what;
        std::vector<Record> stream;
        std::vector<std::string> changes;
    };
    // In the second stream Right Ctrl gives "down" and C gives "chord"; V adds nothing, because
    // this hold is already marked. After the "up" the mark is gone, and the next press gives a
    // plain "down" and "up".
    const Case cases[] = {
        {"a hold with auto-repeat",
         {key(keyboard, KEY_RIGHTCTRL, 1), syn(keyboard), key(keyboard, KEY_RIGHTCTRL, 2),
          syn(keyboard), key(keyboard, KEY_RIGHTCTRL, 2), syn(keyboard),
          key(keyboard, KEY_RIGHTCTRL, 0), syn(keyboard)},
         {"down", "up"}},
        {"Right Ctrl+C is a chord, reported once, and the release still closes the press",
         {key(keyboard, KEY_RIGHTCTRL, 1), key(keyboard, KEY_C, 1), key(keyboard, KEY_C, 0),
          key(keyboard, KEY_V, 1), key(keyboard, KEY_V, 0), key(keyboard, KEY_RIGHTCTRL, 0),
          key(keyboard, KEY_RIGHTCTRL, 1), key(keyboard, KEY_RIGHTCTRL, 0)},
         {"down", "chord", "up", "down", "up"}},
        {"a key of another keyboard makes a chord too",
         {key(keyboard, KEY_RIGHTCTRL, 1), key(secondKeyboard, KEY_A, 1),
          key(keyboard, KEY_RIGHTCTRL, 0)},
         {"down", "chord", "up"}},
        {"a key held before the stand-in, and the repeat of a key held during it, are no chord",
         {key(keyboard, KEY_LEFTSHIFT, 1), key(keyboard, KEY_RIGHTCTRL, 1),
          key(keyboard, KEY_LEFTSHIFT, 2), key(keyboard, KEY_LEFTSHIFT, 0),
          key(keyboard, KEY_RIGHTCTRL, 0)},
         {"down", "up"}},
        {"mouse buttons are no keys",
         {key(keyboard, KEY_RIGHTCTRL, 1), key(mouse, BTN_LEFT, 1), key(mouse, BTN_LEFT, 0),
          key(keyboard, KEY_RIGHTCTRL, 0)},
         {"down", "up"}},
        {"the key on two keyboards is one press, until both let go",
         {key(keyboard, KEY_RIGHTCTRL, 1), key(secondKeyboard, KEY_RIGHTCTRL, 1),
          key(keyboard, KEY_RIGHTCTRL, 0), key(secondKeyboard, KEY_RIGHTCTRL, 0)},
         {"down", "up"}},
        {"a release without its press (held when reading began) is nothing",
         {key(keyboard, KEY_RIGHTCTRL, 0), key(keyboard, KEY_A, 1)},
         {}},
        {"other event types are ignored",
         {{keyboard, EV_MSC, MSC_SCAN, KEY_RIGHTCTRL},
          {keyboard, EV_LED, LED_CAPSL, 1},
          key(keyboard, KEY_RIGHTCTRL, 1),
          {keyboard, EV_MSC, MSC_SCAN, 30},
          key(keyboard, KEY_RIGHTCTRL, 0)},
         {"down", "up"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new tracker for each case, because some streams end with a key still down.
        KeyDeviceEvents events(KEY_RIGHTCTRL);
        EXPECT_EQ(changesOf(events, c.stream), c.changes);
    }
}

TEST(KeyDeviceEvents, TheWatchedKeyIsTheOneAskedFor) {
    KeyDeviceEvents events(KEY_F13);
    // Right Ctrl is an ordinary key here. It went down before F13, so it makes no chord.
    EXPECT_EQ(changesOf(events, {key(keyboard, KEY_RIGHTCTRL, 1), key(keyboard, KEY_F13, 1),
                                 key(keyboard, KEY_F13, 0), key(keyboard, KEY_RIGHTCTRL, 0)}),
              (std::vector<std::string>{"down", "up"}));
}

// The device's buffer overflowed while the key was held and its release was lost: after the
// report that ends the gap, the device's state is read afresh.
TEST(KeyDeviceEvents, ALostReleaseIsFoundByTheResync) {
    KeyDeviceEvents events(KEY_RIGHTCTRL);
    // Inside the gap neither A makes a chord nor the release an "up", so "down" stays the only
    // change.
    EXPECT_EQ(changesOf(events, {key(keyboard, KEY_RIGHTCTRL, 1),
                                 syn(keyboard),
                                 {keyboard, EV_SYN, SYN_DROPPED, 0},
                                 // What still arrives before the report is part of the gap.
                                 key(keyboard, KEY_A, 1),
                                 key(keyboard, KEY_RIGHTCTRL, 0)}),
              (std::vector<std::string>{"down"}));
    // Not yet: the device's state may be read only once the report closing the gap has come.
    EXPECT_FALSE(events.needsResync(keyboard));
    changesOf(events, {syn(keyboard)});
    ASSERT_TRUE(events.needsResync(keyboard));
    // The second argument is whether the device holds the key now. False against a recorded hold
    // gives the missing "up".
    EXPECT_EQ(events.resync(keyboard, false), Change::up);
    EXPECT_FALSE(events.needsResync(keyboard));
    EXPECT_FALSE(events.isDown());
    // A resync that finds the key held, where it was held, changes nothing.
    changesOf(events, {key(keyboard, KEY_RIGHTCTRL, 1)});
    EXPECT_EQ(events.resync(keyboard, true), Change::none);
}

TEST(KeyDeviceEvents, AKeyboardUnpluggedDuringTheHoldEndsIt) {
    KeyDeviceEvents events(KEY_RIGHTCTRL);
    // Both keyboards hold the key, so the hold must outlast the first removal.
    changesOf(events, {key(keyboard, KEY_RIGHTCTRL, 1), key(secondKeyboard, KEY_RIGHTCTRL, 1)});
    EXPECT_EQ(events.remove(keyboard), Change::none);  // the other still holds it
    EXPECT_EQ(events.remove(secondKeyboard), Change::up);
    // Removing a device that holds nothing is harmless and does not report a second "up".
    EXPECT_EQ(events.remove(secondKeyboard), Change::none);
}

}  // namespace
}  // namespace drav::platform
