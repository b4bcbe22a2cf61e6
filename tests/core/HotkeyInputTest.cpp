/*
 * Checks how raw key events become dictation calls: a monitor turns changes of modifier flags into
 * down, up and chord callbacks, and a manager passes either Fn or a recorded combination on to a
 * receiver. A last group checks the name under which the current key is shown to the user.
 * Handlers append one letter per call to a string, so a single comparison covers both the number
 * and the order of the calls. A mode change reaches the manager through the fake main queue, so
 * the queue has to run before the new mode can be expected.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/FunctionKeyMonitor.h"
#include "core/HotkeyDisplayName.h"
#include "core/HotkeyManager.h"
#include "core/SettingsStore.h"
#include "platform/fake/FakePlatform.h"
#include "shortcuts/Modifiers.h"
#include "shortcuts/Name.h"
#include "tests/core/RecordingReceiver.h"

namespace drav {
namespace {

using test::RecordingReceiver;

using platform::FakePlatform;
using platform::KeyMonitor;
using Level = platform::Log::Level;

constexpr std::uint64_t fn = platform::LocalEvent::function;
constexpr std::uint64_t shift = platform::LocalEvent::shift;
constexpr std::uint64_t control = platform::LocalEvent::control;
// Key code 96 with Control, which the display name tests below expect to read as ⌃F5.
const GlobalShortcuts::Shortcut controlF5(96, GlobalShortcuts::CarbonModifier::controlKey);

// One flags-changed event, to the global monitors ('g') or the local ones ('l'); `chord` when
// another key went down.
struct Change {
    char to;
    std::uint64_t flags;
    bool chord = false;
};

// Delivers the changes in order. The ASSERT inside leaves only this helper, so a test goes on
// after a local event was swallowed, with the failure recorded and the remaining changes unsent.
void send(FakePlatform& fake, const std::vector<Change>& changes) {
    for (const auto& change : changes) {
        if (change.to == 'g') {
            fake.keyMonitor().sendGlobal({change.flags, change.chord});
        } else {
            // Fn is observed, never consumed: the event goes on unchanged.
            const auto passed = fake.keyMonitor().sendLocal({change.flags, change.chord});
            ASSERT_TRUE(passed.has_value());
            EXPECT_EQ(passed->modifierFlags, change.flags);
        }
    }
}

// Each comparison adds 0 or 1, so a line counts only when its level and its whole text both match.
// Unlike a plain search, this shows whether a mode was logged once or twice.
int count(FakePlatform& fake, Level level, const std::string& text) {
    int n = 0;
    for (const auto& line : fake.log().lines()) n += line.level == level && line.text == text;
    return n;
}

TEST(FunctionKeyMonitor, ReportsEachChangeOfFnOnceWhicheverWindowHasTheFocus) {
    struct Case {
        const char* what;
        std::vector<Change> changes;
        std::string calls;
    };
    // Only a flip of the Fn bit counts. For fn, fn|shift, fn, 0 the first and last changes flip
    // it, which gives "DU". Both monitors feed one pressed state, so a press seen globally may end
    // locally. In the chord case the second chord event adds nothing because the first was already
    // told during this press: D, C, U, then D, U for the next press.
    const Case cases[] = {
        {"a press in another program", {{'g', fn}, {'g', 0}}, "DU"},
        {"a press in our own window", {{'l', fn}, {'l', 0}}, "DU"},
        {"focus moving to our window during the press", {{'g', fn}, {'l', 0}}, "DU"},
        {"Shift pressed and released while Fn is held",
         {{'g', fn}, {'g', fn | shift}, {'g', fn}, {'g', 0}},
         "DU"},
        {"Fn released before Shift", {{'g', fn}, {'g', fn | shift}, {'g', shift}, {'g', 0}}, "DU"},
        {"other modifiers alone", {{'g', shift}, {'l', shift | control}, {'g', 0}}, ""},
        {"Fn pressed while Control is held", {{'g', control}, {'g', control | fn}, {'g', 0}}, "DU"},
        {"two presses", {{'g', fn}, {'g', 0}, {'l', fn}, {'l', 0}}, "DUDU"},
        {"a chord, told once, then an ordinary press",
         {{'g', fn}, {'g', fn, true}, {'l', fn, true}, {'g', 0}, {'g', fn}, {'g', 0}},
         "DCUDU"},
        {"another key without Fn held", {{'g', 0, true}, {'g', shift, true}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The monitor is given no platform and still receives this one's events, so the fake has
        // to exist first. A new pair per case keeps a held key from leaking into the next one.
        FakePlatform fake;
        FunctionKeyMonitor monitor;
        std::string calls;
        monitor.onKeyDown = [&] { calls += 'D'; };
        monitor.onKeyUp = [&] { calls += 'U'; };
        monitor.onChord = [&] { calls += 'C'; };
        monitor.start();
        send(fake, c.changes);
        EXPECT_EQ(calls, c.calls);
    }
}

TEST(FunctionKeyMonitor, StartAndStopAreIdempotentAndStopReportsNoRelease) {
    FakePlatform fake;
    auto& keys = fake.keyMonitor();
    FunctionKeyMonitor monitor;
    std::string calls;
    monitor.onKeyDown = [&] { calls += 'D'; };
    monitor.onKeyUp = [&] { calls += 'U'; };

    monitor.stop();  // never started: nothing to remove
    EXPECT_EQ(keys.removalCount(), 0);
    EXPECT_FALSE(monitor.enabled());

    monitor.start();
    monitor.start();
    EXPECT_EQ(keys.installCount(), 2) << "one global and one local monitor, once";
    EXPECT_EQ(keys.globalMonitorCount(), 1u);
    EXPECT_EQ(keys.localMonitorCount(), 1u);
    EXPECT_TRUE(monitor.enabled());

    send(fake, {{'g', fn}});
    EXPECT_TRUE(monitor.isPressed());
    monitor.stop();
    // stop() forgets the press silently: isPressed() turns false, but no 'U' is added. Whoever
    // stops the monitor must not wait for a release.
    EXPECT_EQ(calls, "D") << "stopping with Fn down reports no release";
    EXPECT_FALSE(monitor.isPressed());
    EXPECT_FALSE(monitor.enabled());
    EXPECT_EQ(keys.removalCount(), 2);
    EXPECT_EQ(monitor.globalMonitor(), std::nullopt);
    EXPECT_EQ(monitor.localMonitor(), std::nullopt);
    monitor.stop();
    // The count stays at 2, one removal for each monitor, so the second stop() hands nothing back
    // twice.
    EXPECT_EQ(keys.removalCount(), 2);
    EXPECT_FALSE(monitor.isPressed());
    EXPECT_FALSE(monitor.enabled());

    // Still held after a restart: the next change with the bit set reports it as down.
    monitor.start();
    // The stop cleared the pressed state, so fn|shift is a new press although Fn never went up in
    // between. "D" from before plus "DU" now makes "DDU".
    send(fake, {{'g', fn | shift}, {'g', 0}});
    EXPECT_EQ(calls, "DDU");
}

TEST(FunctionKeyMonitor, AMonitorTheSystemRefusesStillCountsAsEnabled) {
    FakePlatform fake;
    fake.keyMonitor().setRefusingInstalls(true);
    FunctionKeyMonitor monitor;
    monitor.start();
    // enabled() tells that start() was called, not that the system granted anything: both handles
    // are empty here.
    EXPECT_TRUE(monitor.enabled());
    EXPECT_EQ(monitor.globalMonitor(), std::nullopt);
    EXPECT_EQ(monitor.localMonitor(), std::nullopt);
    monitor.start();
    // Refused attempts are counted too, one global and one local. The second start() does not try
    // again, and stop() has no handle to give back, hence no removals.
    EXPECT_EQ(fake.keyMonitor().installCount(), 2);
    monitor.stop();
    EXPECT_EQ(fake.keyMonitor().removalCount(), 0);
    EXPECT_FALSE(monitor.enabled());
}

TEST(FunctionKeyMonitor, HandlersOfAMonitorThatIsGoneDoNothingAndLetEventsThrough) {
    FakePlatform fake;
    std::string calls;
    {
        FunctionKeyMonitor monitor;
        monitor.onKeyDown = [&] { calls += 'D'; };
        monitor.start();
    }
    // Destroying the monitor without stop() leaves its handlers installed, so they are still
    // called afterwards. They have to notice that their object is gone, and the local one must
    // still return the event, which send() checks.
    EXPECT_EQ(fake.keyMonitor().globalMonitorCount(), 1u);
    send(fake, {{'g', fn}, {'l', 0}, {'l', fn}});
    EXPECT_EQ(calls, "");
}

// A manager between fake keys and a receiver that notes its calls: F, U and C for Fn down, Fn up
// and a chord, D and U for the custom combination. The manager is handed shared pointers, yet the
// tests drop `settings` or the manager itself to see the other side cope, so the manager must not
// keep the settings alive. `fake` is declared first and therefore outlives the rest.
class HotkeyManagerTest : public testing::Test {
protected:
    void SetUp() override {
        settings = std::make_shared<SettingsStore>();
        coordinator = std::make_shared<RecordingReceiver>();
        manager = std::make_unique<HotkeyManager>(coordinator, settings);
    }
    // A mode change takes effect one main-queue turn after the notification.
    void setUseFn(bool value) {
        settings->setUseFnHotkey(value);
        fake.queue().runUntilIdle();
    }
    void press() { send(fake, {{'g', fn}, {'g', 0}}); }
    // The user presses and releases the custom combination.
    void pressCustom(const GlobalShortcuts::Shortcut& shortcut = controlF5) {
        const auto code = static_cast<std::uint32_t>(shortcut.carbonKeyCode());
        const auto modifiers = static_cast<std::uint32_t>(shortcut.carbonModifiers());
        fake.hotKeyCenter().press(code, modifiers);
        fake.hotKeyCenter().release(code, modifiers);
        fake.queue().runUntilIdle();
    }
    void record(const GlobalShortcuts::Shortcut& shortcut) {
        GlobalShortcuts::tessikRecordAlternative().setShortcut(shortcut);
        fake.queue().runUntilIdle();
    }

    FakePlatform fake;
    std::shared_ptr<SettingsStore> settings;
    std::shared_ptr<RecordingReceiver> coordinator;
    std::unique_ptr<HotkeyManager> manager;
};

TEST_F(HotkeyManagerTest, CreatingInstallsNothingAndStartingAppliesTheStoredMode) {
    // The constructor has no effect on the keyboard. Until start() is called, neither the Fn
    // monitors nor the handlers of the custom combination are in place.
    EXPECT_EQ(fake.keyMonitor().installCount(), 0);
    EXPECT_FALSE(manager->fnMonitor().enabled());
    EXPECT_FALSE(manager->alternativeWired());

    manager->start();
    EXPECT_TRUE(manager->fnMonitor().enabled());
    EXPECT_EQ(fake.log().texts(), std::vector<std::string>{"Hotkey mode: FN"});
    EXPECT_EQ(count(fake, Level::info, "Hotkey mode: FN"), 1);
    press();
    // The global press gave "FU" and this local one gives it again. The Shift change in between
    // leaves the Fn bit set and adds nothing.
    send(fake, {{'l', fn}, {'l', fn | shift}, {'l', 0}});
    EXPECT_EQ(coordinator->calls, "FUFU");
    send(fake, {{'g', fn}, {'g', fn, true}, {'g', 0}});
    EXPECT_EQ(coordinator->calls, "FUFUFCU");
}

TEST_F(HotkeyManagerTest, AStoredCustomModeStartsWithTheMonitorStopped) {
    fake.userDefaults().setBool("use_fn_hotkey", false);
    // The value was written straight into the user defaults, after the first store had been built,
    // so a new store is needed to read it and a new manager to use that store.
    settings = std::make_shared<SettingsStore>();
    manager = std::make_unique<HotkeyManager>(coordinator, settings);
    manager->start();
    EXPECT_FALSE(manager->fnMonitor().enabled());
    EXPECT_EQ(fake.keyMonitor().installCount(), 0);
    EXPECT_TRUE(fake.log().contains(Level::info, "Hotkey mode: custom (GlobalShortcuts)"));
    press();
    EXPECT_EQ(coordinator->calls, "");
}

TEST_F(HotkeyManagerTest, SwitchingModesWhileFnIsHeldSendsNoKeyUp) {
    manager->start();
    send(fake, {{'g', fn}});
    EXPECT_EQ(coordinator->calls, "F");

    // The setter is called directly rather than through setUseFn(), which would also run the queue
    // and hide the moment in which the change is posted but not yet applied.
    settings->setUseFnHotkey(false);
    EXPECT_TRUE(manager->fnMonitor().enabled()) << "not inside the setter that posted";
    fake.queue().runUntilIdle();
    EXPECT_FALSE(manager->fnMonitor().enabled());
    EXPECT_EQ(fake.keyMonitor().globalMonitorCount(), 0u);
    EXPECT_EQ(fake.keyMonitor().localMonitorCount(), 0u);
    EXPECT_TRUE(fake.log().contains(Level::info, "Hotkey mode: custom (GlobalShortcuts)"));
    send(fake, {{'g', 0}, {'l', fn}, {'l', 0}});
    EXPECT_EQ(coordinator->calls, "F") << "custom mode: Fn calls nothing";

    // Back to Fn with the key held again: its next change with the bit set counts as a press.
    setUseFn(true);
    EXPECT_TRUE(manager->fnMonitor().enabled());
    // No U was sent for the first press, so the calls read "F" from then and "FU" from now.
    send(fake, {{'g', fn | shift}, {'g', 0}});
    EXPECT_EQ(coordinator->calls, "FFU");
}

TEST_F(HotkeyManagerTest, SettingTheSameModeAgainReplacesTheClosuresWithoutReinstalling) {
    manager->start();
    const int installs = fake.keyMonitor().installCount();
    std::string stale;
    // Stands in for the manager's own closure. Applying the mode again must overwrite it, so the
    // next press reaches the coordinator and `stale` stays empty.
    manager->fnMonitor().onKeyDown = [&] { stale += 'D'; };

    setUseFn(true);
    EXPECT_EQ(fake.keyMonitor().installCount(), installs);
    EXPECT_EQ(count(fake, Level::info, "Hotkey mode: FN"), 2);
    press();
    EXPECT_EQ(coordinator->calls, "FU");
    EXPECT_EQ(stale, "");

    // Each switch logs its line, but only the first finds a running monitor to stop. The 2
    // removals are one global and one local.
    setUseFn(false);
    setUseFn(false);
    EXPECT_EQ(count(fake, Level::info, "Hotkey mode: custom (GlobalShortcuts)"), 2);
    EXPECT_EQ(fake.keyMonitor().removalCount(), 2) << "stopped once";
}

TEST_F(HotkeyManagerTest, WithoutItsSettingsTheManagerFallsBackToFnMode) {
    manager->start();
    setUseFn(false);
    // With the store gone the manager can no longer read the custom mode that was in force, and
    // applyMode() takes Fn instead of leaving the user without a key.
    settings.reset();
    manager->applyMode();
    EXPECT_TRUE(manager->fnMonitor().enabled());
    EXPECT_EQ(fake.log().texts().back(), "Hotkey mode: FN");
    press();
    EXPECT_EQ(coordinator->calls, "FU");
}

TEST_F(HotkeyManagerTest, AManagerThatIsGoneIgnoresKeysAndModeChanges) {
    manager->start();
    settings->setUseFnHotkey(false);  // its task is queued
    // The queued task now runs without its manager and must do nothing. The one "Hotkey mode: FN"
    // line left in the log comes from start().
    manager.reset();
    fake.queue().runUntilIdle();
    settings->setUseFnHotkey(true);
    fake.queue().runUntilIdle();
    press();
    EXPECT_EQ(coordinator->calls, "");
    EXPECT_EQ(count(fake, Level::info, "Hotkey mode: FN"), 1);
}

TEST_F(HotkeyManagerTest, EachModeIgnoresTheOtherModesKey) {
    record(controlF5);
    manager->start();
    EXPECT_TRUE(manager->alternativeWired());
    pressCustom();
    EXPECT_EQ(coordinator->calls, "") << "Fn mode: the combination is inert";
    press();
    EXPECT_EQ(coordinator->calls, "FU");

    setUseFn(false);
    coordinator->calls.clear();
    press();
    EXPECT_EQ(coordinator->calls, "") << "custom mode: Fn is not observed";
    pressCustom();
    EXPECT_EQ(coordinator->calls, "DU");
    // The combination stays registered with the system in Fn mode as well. Which key counts is
    // decided when it is pressed, not by registering and unregistering.
    EXPECT_EQ(fake.hotKeyCenter().registrations().size(), 1u) << "registered in both modes";
}

TEST_F(HotkeyManagerTest, CustomModeWithNothingRecordedRecordsNothingUntilACombinationIsStored) {
    setUseFn(false);
    manager->start();
    EXPECT_TRUE(fake.log().contains(Level::info, "Hotkey mode: custom (GlobalShortcuts)"));
    EXPECT_TRUE(manager->alternativeWired());
    // The handlers are attached although there is no combination yet. Nothing is registered with
    // the system until one is stored.
    EXPECT_TRUE(fake.hotKeyCenter().registrations().empty());
    pressCustom();
    press();
    EXPECT_EQ(coordinator->calls, "");

    // Recorded later: it reaches the handlers attached at start.
    record(controlF5);
    pressCustom();
    EXPECT_EQ(coordinator->calls, "DU");
}

TEST_F(HotkeyManagerTest, CustomHandlersAreAttachedOnceAndGoQuietWithTheManager) {
    setUseFn(false);
    record(controlF5);
    manager->start();
    // Attaching the handlers a second time would turn one press into "DDUU".
    manager->start();
    pressCustom();
    EXPECT_EQ(coordinator->calls, "DU") << "one key down and one key up per press";

    manager.reset();
    pressCustom();
    EXPECT_EQ(coordinator->calls, "DU");
}

TEST_F(HotkeyManagerTest, TheCustomCombinationIsInertWithoutSettings) {
    setUseFn(false);
    record(controlF5);
    manager->start();
    // Without settings the mode falls back to Fn, in which the combination does nothing, even
    // though it is still recorded.
    settings.reset();
    pressCustom();
    EXPECT_EQ(coordinator->calls, "");
}

TEST(HotkeyDisplayName, NamesTheKeyOfTheCurrentMode) {
    struct Case {
        bool useFn;
        std::optional<GlobalShortcuts::Shortcut> recorded;
        std::string name;
    };
    // In Fn mode a recorded combination does not change the name. In custom mode without one,
    // general words take its place. In the last case key code 0 reads as A, so zero is a real key
    // and not a missing one, and Shift is written before Command.
    const Case cases[] = {
        {true, std::nullopt, "FN"},
        {true, controlF5, "FN"},
        {false, std::nullopt, "горячую клавишу записи"},
        {false, controlF5, "\u2303F5"},
        {false,
         GlobalShortcuts::Shortcut(0, GlobalShortcuts::CarbonModifier::cmdKey |
                                          GlobalShortcuts::CarbonModifier::shiftKey),
         "\u21E7\u2318A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform fake;
        SettingsStore settings;
        settings.setUseFnHotkey(c.useFn);
        GlobalShortcuts::tessikRecordAlternative().setShortcut(c.recorded);
        EXPECT_EQ(hotkeyDisplayName(settings), c.name);
    }
}

TEST(HotkeyDisplayName, ReadsTheStoredCombinationAfreshAndSkipsAnUnreadableOne) {
    FakePlatform fake;
    SettingsStore settings;
    settings.setUseFnHotkey(false);
    GlobalShortcuts::tessikRecordAlternative().setShortcut(controlF5);
    EXPECT_EQ(hotkeyDisplayName(settings), "\u2303F5");
    // Changes the stored text behind the shortcut's back. The next call already sees it, so the
    // name is not kept from the call before, and text that does not parse counts as nothing
    // recorded.
    fake.userDefaults().setString("GlobalShortcuts_tessikRecordAlternative", "{not json");
    EXPECT_EQ(hotkeyDisplayName(settings), "горячую клавишу записи");
}

}  // namespace
}  // namespace drav
