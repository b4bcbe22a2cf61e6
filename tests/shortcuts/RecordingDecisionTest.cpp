/*
 * Checks the function that decides what a shortcut recorder does with one key or mouse event. It
 * gets the event and a context holding the control's area, the main menu, the reserved shortcuts
 * and facts about the system, and returns an action, whether the event goes on to the window, and
 * the combination if there is one. The tests are mostly tables of labelled cases run through one
 * helper. Together they fix the order of the questions: whether the control still exists, whether
 * the event ends or clears the recording, then whether the menu or the system already holds the
 * combination.
 */
#include <gtest/gtest.h>

#include "platform/fake/FakePlatform.h"
#include "shortcuts/Key.h"
#include "shortcuts/RecordingDecision.h"

namespace drav::GlobalShortcuts {
namespace {

using platform::LocalEvent;
using Action = RecordingDecision::Action;
using Code = platform::LocalEvent;
namespace Carbon = CarbonModifier;

// These are the flags of an incoming event, not the Carbon bits of a stored shortcut. A case
// passes control in and expects Carbon::controlKey back, so the two sets must not be mixed.
constexpr std::uint64_t shift = LocalEvent::shift;
constexpr std::uint64_t control = LocalEvent::control;
constexpr std::uint64_t option = LocalEvent::option;
constexpr std::uint64_t capsLock = LocalEvent::capsLock;
constexpr std::uint64_t numericPad = LocalEvent::numericPad;
constexpr std::uint64_t function = LocalEvent::function;

// The key code names the key's position and the special code what it produced. The same position
// can carry different special codes, as Delete and Backspace do below, so they are given
// separately.
LocalEvent key(Key key, std::uint64_t flags = 0, std::optional<char32_t> special = std::nullopt) {
    LocalEvent event;
    event.type = LocalEvent::keyDown;
    event.keyCode = static_cast<std::uint16_t>(key.rawValue);
    event.modifierFlags = flags;
    event.specialKey = special;
    return event;
}

LocalEvent mouseUp(int type, double x, double y) {
    LocalEvent event;
    event.type = type;
    event.location = {x, y};
    return event;
}

// Function key codes follow one another, so F5 is F1 + 4 and F12 is F1 + 11.
constexpr char32_t f5Code = Code::f1 + 4;
constexpr char32_t f12Code = Code::f1 + 11;

const platform::MenuItem quitItem{"Выйти из Tessik", "q", control, {}};

// A control at (100, 100), 130 by 24, whose window has the usual menu of our window shortcuts
// (Quit inside a submenu, as a menu bar holds it).
RecordingContext linuxContext() {
    RecordingContext context;
    // The area is the control widened by 3 on each side: 100 - 3 = 97 for the origin, 130 + 6 =
    // 136 and 24 + 6 = 30 for the size. It reaches up to 233 across and 127 down.
    context.controlArea = ScreenRect{97, 97, 136, 30};
    context.mainMenu = std::vector<platform::MenuItem>{
        {"Tessik",
         "",
         0,
         {{"Скрыть Tessik", "h", control, {}}, {"Настройки…", ",", control, {}}, quitItem}}};
    return context;
}

// An empty shortcut means that the event formed no combination. A refused combination is still
// expected in the result, as the alert cases show.
struct Case {
    const char* label;
    LocalEvent event;
    Action action;
    bool passEvent;
    std::optional<Shortcut> shortcut;
};

void expectDecisions(const std::vector<Case>& cases, const RecordingContext& context) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto decision = decideRecordingEvent(c.event, context);
        EXPECT_EQ(decision.action, c.action);
        EXPECT_EQ(decision.passEvent, c.passEvent);
        EXPECT_EQ(decision.shortcut, c.shortcut);
    }
}

TEST(RecordingDecision, EventsThatEndClearOrRefuseTheRecordingWithoutACombination) {
    platform::FakePlatform fake;
    // Escape, Tab and the delete keys have their special meaning only without modifiers; with
    // Shift they are treated as ordinary keys and beep. Caps Lock and the numeric pad flag do not
    // count as modifiers here. Tab alone is passed on, so that the window can still move the
    // focus. The arrow's code 0xF702 lies just below the function keys, so it is not allowed to
    // stand alone.
    expectDecisions(
        {
            {"Escape ends it and keeps the old shortcut", key(Key::escape), Action::blur, false,
             std::nullopt},
            {"Escape with Caps Lock is still Escape", key(Key::escape, capsLock), Action::blur,
             false, std::nullopt},
            {"Tab ends it and goes on to the window", key(Key::tab, 0, Code::tab), Action::blur,
             true, std::nullopt},
            {"Delete clears", key(Key::delete_, 0, Code::deleteKey), Action::clear, false,
             std::nullopt},
            {"Backspace clears", key(Key::delete_, 0, Code::backspace), Action::clear, false,
             std::nullopt},
            {"Forward Delete clears", key(Key::deleteForward, numericPad, Code::deleteForward),
             Action::clear, false, std::nullopt},
            {"a letter alone beeps", key(Key::letterA), Action::beep, false, std::nullopt},
            {"Shift-A beeps", key(Key::letterA, shift), Action::beep, false, std::nullopt},
            {"Caps Lock A beeps", key(Key::letterA, capsLock), Action::beep, false, std::nullopt},
            {"Shift-Tab beeps", key(Key::tab, shift, Code::tab), Action::beep, false, std::nullopt},
            {"Shift-Escape beeps", key(Key::escape, shift), Action::beep, false, std::nullopt},
            {"Shift-Delete beeps", key(Key::delete_, shift, Code::deleteKey), Action::beep, false,
             std::nullopt},
            {"an arrow alone beeps", key(Key::leftArrow, function, 0xF702), Action::beep, false,
             std::nullopt},
        },
        linuxContext());
}

TEST(RecordingDecision, MouseUpsEndTheRecordingOnlyOutsideTheControlAndItsMargin) {
    platform::FakePlatform fake;
    // The edges decide the close cases: 98 is past the left edge at 97, and 126.5 is still above
    // the lower edge at 127. The right edge itself is outside, so 233 ends the recording. A mouse
    // up outside is passed on, since the click was meant for something else.
    expectDecisions(
        {
            {"inside", mouseUp(LocalEvent::leftMouseUp, 150, 110), Action::none, false,
             std::nullopt},
            {"2 px left of the control", mouseUp(LocalEvent::leftMouseUp, 98, 110), Action::none,
             false, std::nullopt},
            {"3 px below the control", mouseUp(LocalEvent::rightMouseUp, 150, 126.5), Action::none,
             false, std::nullopt},
            {"4 px left of the control", mouseUp(LocalEvent::leftMouseUp, 96, 110), Action::blur,
             true, std::nullopt},
            {"4 px right of the control", mouseUp(LocalEvent::rightMouseUp, 233, 110), Action::blur,
             true, std::nullopt},
            {"far above", mouseUp(LocalEvent::leftMouseUp, 150, 10), Action::blur, true,
             std::nullopt},
        },
        linuxContext());
}

TEST(RecordingDecision, CombinationsAreAcceptedUnlessTheMenuTheSystemOrItsReservedKeysHoldThem) {
    platform::FakePlatform fake;
    auto context = linuxContext();
    // Each entry sets up a conflict: F12 alone is accepted all the same, Control-F12 is refused,
    // and Control-Q is held by the menu as well, which shows who is asked first.
    context.reservedShortcuts = {Shortcut(Key::f12.rawValue, 0),
                                 Shortcut(Key::f12.rawValue, Carbon::controlKey),
                                 Shortcut(Key::letterQ.rawValue, Carbon::controlKey)};
    // The expected 6144 is 4096 for Control plus 2048 for Option. Shift-F5 is accepted while
    // Shift-A beeps, because a function key needs no other modifier.
    expectDecisions(
        {
            {"Control-Option-R", key(Key::letterR, control | option), Action::accept, false,
             Shortcut(Key::letterR.rawValue, 6144)},
            {"Caps Lock, numeric pad and Function never reach the combination",
             key(Key::letterR, control | capsLock | numericPad | function), Action::accept, false,
             Shortcut(Key::letterR.rawValue, Carbon::controlKey)},
            {"F5 alone", key(Key::f5, function, f5Code), Action::accept, false,
             Shortcut(Key::f5.rawValue, 0)},
            {"Shift-F5", key(Key::f5, shift, f5Code), Action::accept, false,
             Shortcut(Key::f5.rawValue, Carbon::shiftKey)},
            {"F12 alone although the system reserves it", key(Key::f12, 0, f12Code), Action::accept,
             false, Shortcut(Key::f12.rawValue, 0)},
            {"Control-F12 is reserved", key(Key::f12, control, f12Code), Action::alertSystem, false,
             Shortcut(Key::f12.rawValue, Carbon::controlKey)},
            {"the menu is asked before the reserved keys", key(Key::letterQ, control),
             Action::alertMenuItem, false, Shortcut(Key::letterQ.rawValue, Carbon::controlKey)},
            {"Control-Shift-Q is not the menu's", key(Key::letterQ, control | shift),
             Action::accept, false,
             Shortcut(Key::letterQ.rawValue, Carbon::controlKey | Carbon::shiftKey)},
        },
        context);

    // The item sits one level down in a submenu, so finding it shows that the search goes below
    // the top level. It is returned with the decision so that its title is at hand.
    const auto decision = decideRecordingEvent(key(Key::letterQ, control), context);
    ASSERT_TRUE(decision.menuItem);
    EXPECT_EQ(decision.menuItem->title, "Выйти из Tessik");

    // Without a menu the same keys reach the next question, and the reserved list now refuses
    // them.
    context.mainMenu.reset();
    EXPECT_EQ(decideRecordingEvent(key(Key::letterQ, control), context).action,
              Action::alertSystem);
}

TEST(RecordingDecision, OptionOnlyCombinationsAreRefusedOnlyByTheSandboxedSystemsThatRefuseThem) {
    platform::FakePlatform fake;
    const auto optionSpace = key(Key::space, option);
    // Shift does not help: Option with Shift is refused like Option alone, while adding Control is
    // enough to be accepted.
    const auto optionShiftK = key(Key::letterK, option | shift);
    const auto controlOptionK = key(Key::letterK, control | option);
    struct VersionCase {
        std::optional<SystemVersion> version;
        bool sandboxed;
        bool refused;
    };
    // Three things must come together for a refusal: a known version, 15.0 or 15.1, and the
    // sandbox. The other rows each break one of them, with 14.7 and 15.2 just outside the range on
    // either side.
    const VersionCase versions[] = {
        {SystemVersion{15, 0}, true, true},   {SystemVersion{15, 1}, true, true},
        {SystemVersion{15, 2}, true, false},  {SystemVersion{14, 7}, true, false},
        {SystemVersion{15, 0}, false, false}, {std::nullopt, true, false},
    };
    for (const auto& v : versions) {
        SCOPED_TRACE(testing::Message() << (v.version ? std::to_string(v.version->major) + "." +
                                                            std::to_string(v.version->minor)
                                                      : "no version")
                                        << (v.sandboxed ? " sandboxed" : ""));
        // A new context for each row keeps one row's version and sandbox setting from leaking into
        // the next.
        auto context = linuxContext();
        context.systemVersion = v.version;
        context.isSandboxed = v.sandboxed;
        const Action optionOnly = v.refused ? Action::alertDisallowed : Action::accept;
        EXPECT_EQ(decideRecordingEvent(optionSpace, context).action, optionOnly);
        EXPECT_EQ(decideRecordingEvent(optionShiftK, context).action, optionOnly);
        EXPECT_EQ(decideRecordingEvent(controlOptionK, context).action, Action::accept);
    }
}

TEST(RecordingDecision, AnEventAfterTheControlIsGoneIsSwallowedAndChangesNothing) {
    platform::FakePlatform fake;
    auto context = linuxContext();
    // An empty area stands for a control that no longer exists. It is checked before anything
    // else, so even Tab and a mouse up, which could otherwise be passed on to the window, are
    // swallowed here.
    context.controlArea.reset();
    for (const auto& event :
         {key(Key::letterR, control | option), key(Key::escape), key(Key::tab, 0, Code::tab),
          mouseUp(LocalEvent::leftMouseUp, 0, 0)}) {
        const auto decision = decideRecordingEvent(event, context);
        EXPECT_EQ(decision.action, Action::none);
        EXPECT_FALSE(decision.passEvent);
    }
}

}  // namespace
}  // namespace drav::GlobalShortcuts
