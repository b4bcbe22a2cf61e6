/*
 * Turns one input event and a snapshot of the recorder's surroundings into an action, without
 * changing either. The rules form a chain of early returns: first the control's presence and the
 * mouse, then the unmodified editing keys, then the demand for a modifier, and last the conflicts
 * of a complete shortcut. Their order matters, since a later rule relies on what earlier ones have
 * ruled out. passed() and swallowed() build the answers, except for a menu conflict, which also
 * carries the item.
 */
#include "shortcuts/RecordingDecision.h"

#include <algorithm>

#include "shortcuts/Key.h"
#include "shortcuts/Utilities.h"

namespace drav::GlobalShortcuts {
namespace {

using Action = RecordingDecision::Action;
using platform::LocalEvent;

// Caps Lock, Control, Option, Command and Function.
constexpr std::uint64_t sandboxRuleMask = 0x9D0000;

RecordingDecision passed(Action action) {
    return {action, true, std::nullopt, std::nullopt};
}

RecordingDecision swallowed(Action action, std::optional<Shortcut> shortcut = std::nullopt) {
    return {action, false, shortcut, std::nullopt};
}

bool isMouseUp(const LocalEvent& event) {
    return event.type == LocalEvent::leftMouseUp || event.type == LocalEvent::rightMouseUp;
}

bool isKeyEvent(const LocalEvent& event) {
    return event.type == LocalEvent::keyDown || event.type == LocalEvent::keyUp;
}

// An event without a special key compares unequal to any key, so no separate test for an empty
// value is needed.
bool isSpecial(const LocalEvent& event, char32_t key) {
    return event.specialKey == key;
}

// macOS 15.0 and 15.1 in a sandbox refuse hot keys whose only modifier is Option.
bool systemRefusesOptionOnly(const Shortcut& shortcut, const RecordingContext& context) {
    const auto& version = context.systemVersion;
    if (!version || version->major != 15 || version->minor > 1 || !context.isSandboxed)
        return false;
    // Shift lies outside the mask, so Option with Shift is refused just like Option alone, while
    // Option with Command differs from the bare option bit and passes.
    return (shortcut.modifiers() & sandboxRuleMask) == LocalEvent::option;
}

bool isReserved(const Shortcut& shortcut, const RecordingContext& context) {
    // F12 alone stays available whatever the system reserves.
    if (shortcut.carbonKeyCode() == Key::f12.rawValue && shortcut.carbonModifiers() == 0)
        return false;
    return std::any_of(context.reservedShortcuts.begin(), context.reservedShortcuts.end(),
                       [&](const Shortcut& reserved) {
                           // Compares stored key codes and modifier bits, so both have to match
                           // exactly.
                           return reserved.carbonKeyCode() == shortcut.carbonKeyCode() &&
                                  reserved.carbonModifiers() == shortcut.carbonModifiers();
                       });
}

}  // namespace

RecordingDecision decideRecordingEvent(const LocalEvent& event, const RecordingContext& context) {
    if (!context.controlArea) return swallowed(Action::none);
    // A click elsewhere ends the recording and still reaches its target; a click inside the
    // control falls through to the next rule and is swallowed.
    if (isMouseUp(event) && !context.controlArea->contains(event.location))
        return passed(Action::blur);
    if (!isKeyEvent(event)) return swallowed(Action::none);

    // Two views of the same flags: Shift alone makes `modifiers` nonzero but leaves `commandClass`
    // at 0. Shift+Tab thus skips the editing keys below and then meets the modifier rule.
    const std::uint64_t modifiers = event.modifierFlags & recordedModifiersMask;
    const std::uint64_t commandClass = event.modifierFlags & commandClassModifiersMask;
    if (modifiers == 0) {
        if (isSpecial(event, LocalEvent::tab)) return passed(Action::blur);
        if (event.keyCode == Key::escape.rawValue) return swallowed(Action::blur);
        if (isSpecial(event, LocalEvent::deleteKey) ||
            isSpecial(event, LocalEvent::deleteForward) ||
            isSpecial(event, LocalEvent::backspace))
            return swallowed(Action::clear);
    }
    // Shift and Function don't count here, so Shift+S beeps while Command+S goes on. Keys in the
    // allowed set, such as function keys, need no modifier.
    if (commandClass == 0 &&
        (!event.specialKey || !functionKeysAllowedWithoutModifiers().count(*event.specialKey)))
        return swallowed(Action::beep);

    const auto shortcut = Shortcut::fromEvent(event);
    if (!shortcut) return swallowed(Action::beep);
    // The menu is asked before the system rules, so a shortcut that is both in the menu and
    // reserved reports the menu item. The item is copied into the answer, which then doesn't
    // depend on the context's lifetime.
    if (context.mainMenu) {
        if (const auto* item = shortcut->takenByMainMenu(*context.mainMenu))
            return {Action::alertMenuItem, false, shortcut, *item};
    }
    if (systemRefusesOptionOnly(*shortcut, context))
        return swallowed(Action::alertDisallowed, shortcut);
    if (isReserved(*shortcut, context)) return swallowed(Action::alertSystem, shortcut);
    return swallowed(Action::accept, shortcut);
}

}  // namespace drav::GlobalShortcuts
