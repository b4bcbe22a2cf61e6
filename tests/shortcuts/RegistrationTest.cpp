#include <gtest/gtest.h>

#include "platform/NotificationCenter.h"
#include "platform/fake/FakePlatform.h"
#include "shortcuts/CarbonGlobalShortcuts.h"
#include "shortcuts/Handlers.h"
#include "shortcuts/Name.h"
#include "tests/shortcuts/ShortcutSamples.h"

namespace drav::GlobalShortcuts {
namespace {

using platform::HotKeyCenter;
using platform::LocalEvent;
using EventKind = HotKeyCenter::EventKind;
using Strings = std::vector<std::string>;


class Registration : public testing::Test {
protected:
    platform::FakeHotKeyCenter& center() { return fake.hotKeyCenter(); }

    // A Name with the shortcut stored and actions that record its presses and releases.
    Name attached(const std::string& rawValue, const Shortcut& shortcut) {
        const Name name(rawValue);
        name.setShortcut(shortcut);
        onKeyDown(name, [this, rawValue] { events.push_back(rawValue + " down"); });
        onKeyUp(name, [this, rawValue] { events.push_back(rawValue + " up"); });
        return name;
    }

    // The id under which the system holds the combination; 0 when it holds nothing there.
    std::uint32_t idOf(const Shortcut& shortcut) {
        for (const auto& r : center().registrations())
            if (r.keyCode == shortcut.carbonKeyCode() && r.modifiers == shortcut.carbonModifiers())
                return r.id.id;
        return 0;
    }

    HotKeyCenter::Status press(const Shortcut& shortcut) {
        return center().press(static_cast<std::uint32_t>(shortcut.carbonKeyCode()),
                              static_cast<std::uint32_t>(shortcut.carbonModifiers()));
    }
    HotKeyCenter::Status release(const Shortcut& shortcut) {
        return center().release(static_cast<std::uint32_t>(shortcut.carbonKeyCode()),
                                static_cast<std::uint32_t>(shortcut.carbonModifiers()));
    }

    void openMenu() { fake.localEvents().openMenu(); }
    void closeMenu() { fake.localEvents().closeMenu(); }

    platform::FakePlatform fake;
    Strings events;
};

TEST_F(Registration, IdsStartAtOneAndARefusedAttemptUsesItsIdUp) {
    center().refuse(96, CarbonModifier::controlKey);
    testing::internal::CaptureStdout();
    // Storing is one attempt each.
    Name("first").setShortcut(commandShiftS);
    Name("refused").setShortcut(controlF5);
    const Shortcut third(122, 0);
    Name("third").setShortcut(third);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error registering hotkey \u2303F5: -9878\n");
    EXPECT_EQ(idOf(commandShiftS), 1u);
    EXPECT_EQ(idOf(controlF5), 0u);
    EXPECT_EQ(idOf(third), 3u);
    for (const auto& r : center().registrations()) EXPECT_EQ(r.id.signature, 0x474C5343u);
}

// Mended: a refusal used to be recorded as registered, so isEnabled(for:) said true and the
// shortcut was never tried again until it was unregistered.
TEST_F(Registration, MendedARefusedShortcutIsNotRecordedAndALaterAttemptTriesAgain) {
    center().refuse(96, CarbonModifier::controlKey);
    testing::internal::CaptureStdout();
    const Name name = attached("held", controlF5);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Error registering hotkey"), std::string::npos);
    EXPECT_FALSE(registeredShortcuts().count(controlF5));
    EXPECT_FALSE(isEnabled(name));
    // The shortcut stays stored and announced all the same.
    EXPECT_EQ(name.shortcut(), controlF5);

    // The other program lets go; enabling (or any attachment) tries again.
    center().allow(96, CarbonModifier::controlKey);
    enable(name);
    EXPECT_TRUE(isEnabled(name));
    EXPECT_EQ(press(controlF5), HotKeyCenter::noErr);
    EXPECT_EQ(events, Strings{"held down"});
}

TEST_F(Registration, AnOpenMenuWithdrawsTheKeysAndMatchesItsOwnKeyEventsByHand) {
    attached("s", commandShiftS);
    attached("f5", controlF5);
    const auto idS = idOf(commandShiftS);
    const auto idF5 = idOf(controlF5);

    openMenu();
    EXPECT_TRUE(center().registrations().empty());
    EXPECT_TRUE(isMenuOpen());
    EXPECT_EQ(press(commandShiftS), HotKeyCenter::eventNotHandledErr);

    // A matching key runs its action and never reaches the menu; Caps Lock does not matter.
    const LocalEvent down{LocalEvent::keyDown, 1,
                          LocalEvent::command | LocalEvent::shift | LocalEvent::capsLock};
    EXPECT_FALSE(fake.localEvents().send(down));
    EXPECT_FALSE(fake.localEvents().send({LocalEvent::keyUp, 1, down.modifierFlags}));
    // Other keys, and the same key with other modifiers, reach the menu unchanged.
    const LocalEvent other{LocalEvent::keyDown, 1, LocalEvent::command};
    const auto passed = fake.localEvents().send(other);
    ASSERT_TRUE(passed);
    EXPECT_EQ(passed->keyCode, 1);
    EXPECT_TRUE(fake.localEvents().send({LocalEvent::leftMouseUp, 0, 0}));
    EXPECT_EQ(events, (Strings{"s down", "s up"}));

    closeMenu();
    EXPECT_FALSE(isMenuOpen());
    EXPECT_EQ(idOf(commandShiftS), idS);
    EXPECT_EQ(idOf(controlF5), idF5);
    // Closed: the menu's key path is quiet again and the hot keys work.
    EXPECT_TRUE(fake.localEvents().send(down));
    EXPECT_EQ(press(controlF5), HotKeyCenter::noErr);
    EXPECT_EQ(events.back(), "f5 down");
}

// Mended: the release of a combination held when a menu opened used to be dropped, so a
// hold-to-talk recording ran on until the next press.
TEST_F(Registration, TheReleaseOfAKeyHeldWhenAMenuOpensStillArrives) {
    attached("f5", controlF5);

    // The system's grab lasts until the key is up: its release comes as a hot-key event.
    EXPECT_EQ(press(controlF5), HotKeyCenter::noErr);
    openMenu();
    EXPECT_EQ(release(controlF5), HotKeyCenter::noErr);
    EXPECT_EQ(events, (Strings{"f5 down", "f5 up"}));
    EXPECT_EQ(press(controlF5), HotKeyCenter::eventNotHandledErr) << "new presses wait";
    closeMenu();

    // The menu's own key events: F5 goes up after Control, and still ends the press.
    events.clear();
    EXPECT_EQ(press(controlF5), HotKeyCenter::noErr);
    openMenu();
    EXPECT_FALSE(fake.localEvents().send({LocalEvent::keyUp, 96, 0}));
    EXPECT_EQ(events, (Strings{"f5 down", "f5 up"}));
    // Once released, the key alone is the menu's again.
    EXPECT_TRUE(fake.localEvents().send({LocalEvent::keyUp, 96, 0}));
    EXPECT_TRUE(fake.localEvents().send({LocalEvent::keyDown, 96, 0}));
    EXPECT_EQ(events.size(), 2u);
}

TEST_F(Registration, RepeatedMenuNotificationsMoveThePathOnlyOnce) {
    attached("s", commandShiftS);
    const int calls = center().registerCalls();
    openMenu();
    openMenu();
    closeMenu();
    closeMenu();
    EXPECT_EQ(center().registerCalls(), calls + 1);
    EXPECT_EQ(center().registrations().size(), 1u);
}

TEST_F(Registration, TheGlobalSwitchWithdrawsEverythingAndRestoresTheOldIds) {
    const Name name = attached("s", commandShiftS);
    const auto id = idOf(commandShiftS);

    setEnabled(false);
    setEnabled(false);
    EXPECT_TRUE(center().registrations().empty());
    EXPECT_FALSE(center().selects(EventKind::hotKeyPressed));
    EXPECT_FALSE(isEnabled(name));
    // Withdrawn, not forgotten.
    EXPECT_TRUE(registeredShortcuts().count(commandShiftS));
    // Nothing is matched by hand either, even with a menu open.
    openMenu();
    EXPECT_TRUE(
        fake.localEvents().send({LocalEvent::keyDown, 1, LocalEvent::command | LocalEvent::shift}));
    closeMenu();

    const int calls = center().registerCalls();
    setEnabled(true);
    setEnabled(true);
    EXPECT_EQ(center().registerCalls(), calls + 1);
    EXPECT_EQ(idOf(commandShiftS), id);
    EXPECT_TRUE(isEnabled(name));
    EXPECT_EQ(press(commandShiftS), HotKeyCenter::noErr);
    EXPECT_EQ(events, Strings{"s down"});
}

// Mended as the refusal above: a combination another program took while ours was withdrawn is
// no longer counted as registered.
TEST_F(Registration, MendedAKeyLostWhileWithdrawnIsPrintedForgottenAndTriedAgainLater) {
    const Name name = attached("s", commandShiftS);
    openMenu();
    center().refuse(1, CarbonModifier::cmdKey | CarbonModifier::shiftKey);
    testing::internal::CaptureStdout();
    closeMenu();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error registering hotkey \u21E7\u2318S: -9878\n");
    EXPECT_FALSE(isEnabled(name));
    EXPECT_FALSE(registeredShortcuts().count(commandShiftS));

    center().allow(1, CarbonModifier::cmdKey | CarbonModifier::shiftKey);
    enable(name);
    EXPECT_TRUE(isEnabled(name));
}

TEST_F(Registration, UnregisteringWhileWithdrawnDropsTheRecordForGood) {
    const Name name = attached("s", commandShiftS);
    CarbonGlobalShortcuts::unregister(controlF5);  // no record: nothing happens
    EXPECT_EQ(center().registrations().size(), 1u);

    openMenu();
    disable(name);
    EXPECT_TRUE(
        fake.localEvents().send({LocalEvent::keyDown, 1, LocalEvent::command | LocalEvent::shift}));
    closeMenu();
    EXPECT_TRUE(center().registrations().empty());
    EXPECT_TRUE(events.empty());
}

TEST_F(Registration, TheHandlerLeavesForeignAndUnknownEventsToOthers) {
    attached("s", commandShiftS);
    const auto id = idOf(commandShiftS);
    struct Case {
        const char* label;
        HotKeyCenter::Event event;
        HotKeyCenter::Status status;
    };
    const Case cases[] = {
        {"foreign signature", {EventKind::hotKeyPressed, {0x41424344, id}}, -9874},
        {"unknown id", {EventKind::hotKeyPressed, {0x474C5343, id + 7}}, -9874},
        {"raw repeat", {EventKind::rawKeyRepeat, {}, 1, 0x300}, -9874},
        {"raw key down, Caps Lock on", {EventKind::rawKeyDown, {}, 1, 0x300 | 0x400}, 0},
        {"raw key up with a stray bit", {EventKind::rawKeyUp, {}, 1, 0x300 | 0x80}, 0},
        {"raw key down without shift", {EventKind::rawKeyDown, {}, 1, 0x100}, -9874},
        {"ours", {EventKind::hotKeyReleased, {0x474C5343, id}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(CarbonGlobalShortcuts::carbonEventHandler(c.event), c.status);
    }
    EXPECT_EQ(events, (Strings{"s down", "s up", "s up"}));
}

TEST_F(Registration, AFailedHandlerInstallationIsRetriedByTheNextRegistration) {
    center().failHandlerInstallation(-108);
    attached("s", commandShiftS);
    EXPECT_FALSE(center().hasHandler());
    EXPECT_EQ(center().registrations().size(), 1u);
    center().failHandlerInstallation(HotKeyCenter::noErr);
    attached("f5", controlF5);
    EXPECT_TRUE(center().hasHandler());
    EXPECT_EQ(press(commandShiftS), HotKeyCenter::noErr);
    EXPECT_EQ(events, Strings{"s down"});
}

TEST_F(Registration, ValuesBeyondThirtyTwoBitsAreRefusedNeverTruncated) {
    testing::internal::CaptureStdout();
    const Shortcut huge(0x100000001, CarbonModifier::cmdKey);
    EXPECT_FALSE(registerShortcut(huge));
    EXPECT_NE(testing::internal::GetCapturedStdout().find(": -50\n"), std::string::npos);
    EXPECT_TRUE(center().registrations().empty());
}

TEST_F(Registration, AProbeAsksTheSystemLeavesNothingHeldAndTrustsWhatWeHoldAlready) {
    center().refuse(96, CarbonModifier::controlKey);
    EXPECT_FALSE(CarbonGlobalShortcuts::canRegister(controlF5));
    EXPECT_TRUE(CarbonGlobalShortcuts::canRegister(commandShiftS));
    EXPECT_EQ(center().registerCalls(), 2);
    EXPECT_TRUE(center().registrations().empty());
    EXPECT_TRUE(registeredShortcuts().empty());

    attached("held", commandShiftS);
    const int calls = center().registerCalls();
    EXPECT_TRUE(CarbonGlobalShortcuts::canRegister(commandShiftS));
    EXPECT_EQ(center().registerCalls(), calls);
    EXPECT_EQ(center().registrations().size(), 1u);
}

TEST_F(Registration, SystemReservedShortcutsAreTheEnabledOnesNormalised) {
    center().setSymbolicHotKeys({{true, 49, 0x100 | 0x400}, {false, 48, 0x100}, {true, 49, 0x100}});
    EXPECT_EQ(CarbonGlobalShortcuts::systemReservedShortcuts(),
              (std::vector<Shortcut>{Shortcut(49, 0x100), Shortcut(49, 0x100)}));
    center().setSymbolicHotKeys({});
    EXPECT_TRUE(CarbonGlobalShortcuts::systemReservedShortcuts().empty());
}

TEST_F(Registration, AResetBetweenTestsStartsTheIdsAgain) {
    {
        platform::FakePlatform inner;
        const Name name("again");
        name.setShortcut(controlF5);
        onKeyDown(name, [] {});
        ASSERT_EQ(inner.hotKeyCenter().registrations().size(), 1u);
        EXPECT_EQ(inner.hotKeyCenter().registrations()[0].id.id, 1u);
    }
    // The outer platform is back and the layer starts empty.
    EXPECT_TRUE(registeredShortcuts().empty());
    attached("outer", controlF5);
    EXPECT_EQ(idOf(controlF5), 1u);
}

}  // namespace
}  // namespace drav::GlobalShortcuts
