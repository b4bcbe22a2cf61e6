/*
 * Checks the two monitors that see local events before the program does, and the small helpers for
 * function keys and texts. A monitor is given a mask and a callback, and it takes part only
 * between start() and stop() or its destruction. The callback's result decides what happens to an
 * event: the same event passes it on, another one replaces it, and an empty optional swallows it.
 * The run loop monitor adds a condition, as it works only while a menu is open.
 */
#include <gtest/gtest.h>

#include "platform/fake/FakePlatform.h"
#include "shortcuts/LocalEventMonitor.h"
#include "shortcuts/Localization.h"
#include "shortcuts/Utilities.h"

namespace drav {
namespace {

using platform::LocalEvent;
using platform::LocalEvents;

constexpr std::uint64_t keyDownMask = 1u << LocalEvent::keyDown;

// Sends the events one by one and keeps the type of what comes out, so a swallowed event leaves a
// gap and the order is preserved.
std::vector<int> typesThatPass(platform::FakeLocalEvents& events,
                               const std::vector<LocalEvent>& sent) {
    std::vector<int> passed;
    for (const auto& event : sent)
        if (const auto out = events.send(event)) passed.push_back(out->type);
    return passed;
}

TEST(RunLoopLocalEventMonitor, SwallowingEveryKeyDownLeavesTheOtherEventsInOrder) {
    platform::FakePlatform fake;
    int seen = 0;
    RunLoopLocalEventMonitor monitor(keyDownMask, LocalEvents::Mode::menuTracking,
                                     [&](const LocalEvent&) -> std::optional<LocalEvent> {
                                         ++seen;
                                         return std::nullopt;
                                     });
    const std::vector<LocalEvent> sent{
        {LocalEvent::keyDown, 0, 0}, {LocalEvent::leftMouseUp},         {LocalEvent::keyUp, 0, 0},
        {LocalEvent::keyDown, 1, 0}, {LocalEvent::flagsChanged, 56, 0}, {70}};
    fake.localEvents().openMenu();
    // Detached: everything passes.
    EXPECT_EQ(typesThatPass(fake.localEvents(), sent).size(), sent.size());

    monitor.start();
    // The callback swallows whatever it is given: both key downs and type 70, which has no bit in
    // a 64-bit mask. Three of the six events remain, and seen becomes 3.
    EXPECT_EQ(
        typesThatPass(fake.localEvents(), sent),
        (std::vector<int>{LocalEvent::leftMouseUp, LocalEvent::keyUp, LocalEvent::flagsChanged}));
    // Types of 64 and more always reach the callback.
    EXPECT_EQ(seen, 3);

    // Only while a menu is open.
    fake.localEvents().closeMenu();
    EXPECT_EQ(typesThatPass(fake.localEvents(), sent).size(), sent.size());

    // The menu is opened again first, so that the events pass because of stop() and not because
    // the menu is closed.
    fake.localEvents().openMenu();
    monitor.stop();
    EXPECT_FALSE(monitor.isAttached());
    EXPECT_EQ(typesThatPass(fake.localEvents(), sent).size(), sent.size());
}

TEST(LocalEventMonitor, WatchesFromStartUntilDestroyedAndMayReplaceEvents) {
    platform::FakePlatform fake;
    {
        // Constructing a monitor attaches nothing; that takes start().
        LocalEventMonitor idle(keyDownMask, [](const LocalEvent&) { return std::nullopt; });
        EXPECT_EQ(fake.localEvents().monitorCount(), 0u);
    }
    {
        // Left and right mouse up and key down, as a recorder watches them.
        LocalEventMonitor monitor(1044, [](const LocalEvent& event) -> std::optional<LocalEvent> {
            if (event.type == LocalEvent::keyDown) return LocalEvent{event.type, 99, 0};
            return std::nullopt;
        });
        EXPECT_EQ(monitor.events, 1044u);
        monitor.start();
        const auto replaced = fake.localEvents().send({LocalEvent::keyDown, 1, 0});
        ASSERT_TRUE(replaced);
        EXPECT_EQ(replaced->keyCode, 99);
        EXPECT_FALSE(fake.localEvents().send({LocalEvent::rightMouseUp}));
        // This type is not in the mask, so the callback, which would have swallowed it, is not
        // asked.
        EXPECT_TRUE(fake.localEvents().send({LocalEvent::leftMouseDown}));
        // Menus open or not.
        fake.localEvents().openMenu();
        EXPECT_FALSE(fake.localEvents().send({LocalEvent::leftMouseUp}));
    }
    // There was no call to stop(): leaving the scope is enough to detach the monitor.
    EXPECT_EQ(fake.localEvents().monitorCount(), 0u);
    EXPECT_TRUE(fake.localEvents().send({LocalEvent::rightMouseUp}));
}

TEST(ShortcutUtilities, FunctionKeysWithoutModifiersAreF1ToF35) {
    const auto& keys = GlobalShortcuts::functionKeysAllowedWithoutModifiers();
    // The codes run without a gap, so F35 at 0xF726 puts F1 34 places lower at 0xF704, and F13 at
    // 0xF704 + 12 = 0xF710.
    EXPECT_EQ(keys.size(), 35u);
    EXPECT_TRUE(keys.count(0xF710));  // F13
    EXPECT_TRUE(keys.count(0xF726));  // F35
    EXPECT_FALSE(keys.count(0xF727));
    EXPECT_FALSE(keys.count(0x1B));  // Escape
}

// Mended: the texts used to come from a resource bundle whose absence stopped the program.
TEST(ShortcutUtilities, MendedEveryTextIsCompiledInSoNoMissingResourceCanStopTheProgram) {
    const char* keys[] = {"record_shortcut",
                          "press_shortcut",
                          "keyboard_shortcut_used_by_menu_item",
                          "keyboard_shortcut_used_by_system",
                          "keyboard_shortcuts_can_be_changed",
                          "ok",
                          "force_use_shortcut",
                          "keyboard_shortcut_disallowed",
                          "space_key"};
    // An unknown key comes back unchanged, so a text equal to its key means that the table has no
    // entry for it.
    for (const char* key : keys) {
        SCOPED_TRACE(key);
        const std::string text = GlobalShortcuts::localized(key);
        EXPECT_NE(text, key);
        EXPECT_FALSE(text.empty());
    }
    // The text has to keep its placeholder, or there would be no place to insert a value.
    EXPECT_NE(GlobalShortcuts::localized("keyboard_shortcut_used_by_menu_item").find("%@"),
              std::string::npos);
    // A key without a text comes back as itself instead of stopping the program.
    EXPECT_EQ(GlobalShortcuts::localized("no_such_key"), "no_such_key");
}

}  // namespace
}  // namespace drav
