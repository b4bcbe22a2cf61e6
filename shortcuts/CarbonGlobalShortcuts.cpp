/*
 * Keeps a table of hot keys, hands them to the system and turns its events into key-down and
 * key-up callbacks. register_ fills the table and installs carbonEventHandler; updateEventHandler
 * then picks a mode from isEnabled and isMenuOpen: withdrawn, system hot keys, or raw key events
 * matched by hand. handleHotKeyEvent and handleRawKeyEvent share heldHotKeys, so a release finds
 * its press even after a mode change. The GlobalShortcuts functions at the end add a set of
 * registered shortcuts on top; initialize must run before menus are noticed.
 */
#include "shortcuts/CarbonGlobalShortcuts.h"

#include <cstdio>
#include <limits>
#include <string>

#include "platform/NotificationCenter.h"
#include "platform/Platform.h"
#include "shortcuts/Handlers.h"
#include "shortcuts/LayerState.h"

namespace drav::CarbonGlobalShortcuts {
namespace {

using platform::HotKeyCenter;
using EventKind = HotKeyCenter::EventKind;
using GlobalShortcuts::detail::state;

// Presses and releases also have lists of their own because an open menu stops the first and keeps
// the second.
const std::vector<EventKind> hotKeyEventTypes{EventKind::hotKeyPressed, EventKind::hotKeyReleased};
const std::vector<EventKind> hotKeyPressedType{EventKind::hotKeyPressed};
const std::vector<EventKind> hotKeyReleasedType{EventKind::hotKeyReleased};

// Key down (bit 10) and key up (bit 11).
constexpr std::uint64_t keyEventMask = 0xC00;

void printRegistrationError(const GlobalShortcuts::Shortcut& shortcut, Status status) {
    const std::string line =
        "Error registering hotkey " + shortcut.description() + ": " + std::to_string(status) + "\n";
    std::fputs(line.c_str(), stdout);
    // Flushed at once, so the line shows even when stdout is a buffered pipe.
    std::fflush(stdout);
}

// Accepts 0 to 4294967295. Negative values must be caught before the cast, which would wrap -1 to
// 4294967295.
bool fits32(std::int64_t value) {
    return value >= 0 && value <= std::numeric_limits<std::uint32_t>::max();
}

// The system call with our identifier; values beyond its 32 bits are refused, not truncated,
// so a stored shortcut can never grab some other combination.
Status registerWithSystem(const GlobalShortcuts::Shortcut& shortcut, std::int64_t id,
                          HotKeyCenter::HotKeyRef& ref) {
    ref = 0;
    if (!fits32(shortcut.carbonKeyCode()) || !fits32(shortcut.carbonModifiers()) || !fits32(id))
        return HotKeyCenter::paramErr;
    const Status status = platform::hotKeyCenter().registerHotKey(
        static_cast<std::uint32_t>(shortcut.carbonKeyCode()),
        static_cast<std::uint32_t>(shortcut.carbonModifiers()),
        {signature, static_cast<std::uint32_t>(id)}, ref);
    // Reference 0 means withdrawn in the table, so a success that yields 0 counts as a failure;
    // stored as it is, the entry would look as if it still had to be registered.
    if (status == HotKeyCenter::noErr && ref == 0) return HotKeyCenter::eventNotHandledErr;
    return status;
}

// Gives the hot keys back to the system but keeps their entries, ids and callbacks, from which
// registerAll restores them. The zero marks an entry as withdrawn, so a repeated call skips it.
void withdrawAll() {
    for (auto& [id, hotKey] : state().hotKeys) {
        if (hotKey->carbonHotKey) platform::hotKeyCenter().unregisterHotKey(hotKey->carbonHotKey);
        hotKey->carbonHotKey = 0;
    }
}

// Carbon bits of a key event's flags, Caps Lock included, as the system's own key events carry.
std::uint32_t rawModifiersOf(const platform::LocalEvent& event) {
    auto modifiers =
        static_cast<std::uint32_t>(GlobalShortcuts::cocoaToCarbonModifiers(event.modifierFlags));
    if (event.modifierFlags & platform::LocalEvent::capsLock)
        modifiers |= GlobalShortcuts::CarbonModifier::alphaLock;
    return modifiers;
}

// Built on first use and kept in the layer state, so a reset drops it with the rest.
// updateEventHandler decides when it runs.
RunLoopLocalEventMonitor& menuTrackingMonitor() {
    auto& monitor = state().menuTrackingMonitor;
    if (!monitor) {
        monitor = std::make_unique<RunLoopLocalEventMonitor>(
            keyEventMask, platform::LocalEvents::Mode::menuTracking,
            [](const platform::LocalEvent& event) -> std::optional<platform::LocalEvent> {
                const bool down = event.type == platform::LocalEvent::keyDown;
                // Returning the event passes it on; returning nothing swallows it.
                if (!down && event.type != platform::LocalEvent::keyUp) return event;
                // A matched key runs its action and never reaches the menu.
                if (handleRawKeyEvent(down ? EventKind::rawKeyDown : EventKind::rawKeyUp,
                                      event.keyCode, rawModifiersOf(event)) == HotKeyCenter::noErr)
                    return std::nullopt;
                return event;
            });
    }
    return *monitor;
}

}  // namespace

// Asks the system first and stores an entry only on success. The result speaks of the hot key
// alone: it is true even when installing the event handler fails.
bool register_(const GlobalShortcuts::Shortcut& shortcut, KeyCallback onKeyDown,
               KeyCallback onKeyUp) {
    auto& s = state();
    const std::int64_t id = ++s.hotKeyId;
    HotKeyCenter::HotKeyRef ref = 0;
    const Status status = registerWithSystem(shortcut, id, ref);
    if (status != HotKeyCenter::noErr) {
        printRegistrationError(shortcut, status);
        return false;
    }
    s.hotKeys[id] =
        std::make_shared<GlobalShortcuts::detail::HotKey>(GlobalShortcuts::detail::HotKey{
            shortcut, id, ref, std::move(onKeyDown), std::move(onKeyUp)});
    if (s.eventHandler) return true;
    // Installed with the first hot key that sticks; a failure is retried by the next one.
    if (platform::hotKeyCenter().installHandler(carbonEventHandler) != HotKeyCenter::noErr)
        return true;
    s.eventHandler = true;
    // The handler may arrive while the switch is off or a menu is open. With the switch off, this
    // call withdraws the hot key just registered and leaves its entry with reference 0.
    updateEventHandler();
    return true;
}

// Walks the whole table, since register_ can store equal shortcuts under different ids.
void unregister(const GlobalShortcuts::Shortcut& shortcut) {
    auto& hotKeys = state().hotKeys;
    for (auto it = hotKeys.begin(); it != hotKeys.end();) {
        if (it->second->shortcut == shortcut) {
            if (it->second->carbonHotKey)
                platform::hotKeyCenter().unregisterHotKey(it->second->carbonHotKey);
            // The pending release is forgotten with the entry; if it still arrives as a hot-key
            // event, it finds no entry and is reported as not handled.
            state().heldHotKeys.erase(it->first);
            it = hotKeys.erase(it);
        } else {
            ++it;
        }
    }
}

// Touches only entries with reference 0, so it can be called again while the hot keys are held.
void registerAll() {
    auto& s = state();
    for (auto it = s.hotKeys.begin(); it != s.hotKeys.end();) {
        auto& hotKey = *it->second;
        if (hotKey.carbonHotKey) {
            ++it;
            continue;
        }
        HotKeyCenter::HotKeyRef ref = 0;
        const Status status = registerWithSystem(hotKey.shortcut, hotKey.carbonHotKeyId, ref);
        if (status == HotKeyCenter::noErr) {
            hotKey.carbonHotKey = ref;
            ++it;
            continue;
        }
        printRegistrationError(hotKey.shortcut, status);
        // Copied because erasing the entry may destroy the object that hotKey refers to, and the
        // shortcut is still needed below.
        const auto shortcut = hotKey.shortcut;
        it = s.hotKeys.erase(it);
        // Lost while withdrawn (another program took it): no longer registered, so that the
        // layer tells the truth and a later registration tries again.
        bool stillHeld = false;
        // The table goes by id, the registered set by shortcut. If ids 3 and 5 share a shortcut
        // and 3 is refused, the shortcut stays in the set as long as 5 is in the table.
        for (const auto& [id, other] : s.hotKeys) stillHeld |= other->shortcut == shortcut;
        if (!stillHeld) s.registeredShortcuts.erase(shortcut);
    }
}

void updateEventHandler() {
    auto& s = state();
    // Without a handler there is no input path to switch; register_ calls this again once it has
    // installed one.
    if (!s.eventHandler) return;
    auto& center = platform::hotKeyCenter();
    // The switch is tested before the menu, so opening a menu while it is off starts no monitor.
    if (!s.isEnabled) {
        withdrawAll();
        center.removeEventKinds(hotKeyEventTypes);
        menuTrackingMonitor().stop();
    } else if (!s.isMenuOpen) {
        registerAll();
        center.addEventKinds(hotKeyEventTypes);
        menuTrackingMonitor().stop();
    } else {
        // An open menu holds the keyboard: the hot keys step aside and the menu's own key
        // events are matched by hand. Only new presses stop: the release of a key held when the
        // menu opened still arrives as a hot-key event, and ends the press it belongs to.
        withdrawAll();
        center.removeEventKinds(hotKeyPressedType);
        center.addEventKinds(hotKeyReleasedType);
        menuTrackingMonitor().start();
    }
}

// Routes by kind. The answer for other kinds is Carbon's way of leaving an event to other
// handlers.
Status carbonEventHandler(const HotKeyCenter::Event& event) {
    switch (event.kind) {
        case EventKind::hotKeyPressed:
        case EventKind::hotKeyReleased:
            return handleHotKeyEvent(event);
        case EventKind::rawKeyDown:
        case EventKind::rawKeyUp:
            return handleRawKeyEvent(event.kind, event.keyCode, event.modifiers);
        default:
            return HotKeyCenter::eventNotHandledErr;
    }
}

Status handleHotKeyEvent(const HotKeyCenter::Event& event) {
    // Ids are unique only within a signature, so another owner's hot key could carry the same
    // number as one of ours.
    if (event.hotKeyId.signature != signature) return HotKeyCenter::eventNotHandledErr;
    const auto& hotKeys = state().hotKeys;
    const auto found = hotKeys.find(event.hotKeyId.id);
    if (found == hotKeys.end()) return HotKeyCenter::eventNotHandledErr;
    // The callback may unregister this very hot key.
    const auto hotKey = found->second;
    if (event.kind == EventKind::hotKeyPressed) {
        // Recorded before the callback runs: if the callback unregisters the hot key, unregister
        // removes this id again. In the opposite order the id would stay in the set after its
        // entry is gone.
        state().heldHotKeys.insert(hotKey->carbonHotKeyId);
        hotKey->onKeyDown(hotKey->shortcut);
    } else if (event.kind == EventKind::hotKeyReleased) {
        state().heldHotKeys.erase(hotKey->carbonHotKeyId);
        hotKey->onKeyUp(hotKey->shortcut);
    } else {
        return HotKeyCenter::eventNotHandledErr;
    }
    return HotKeyCenter::noErr;
}

Status handleRawKeyEvent(EventKind kind, std::uint32_t keyCode, std::uint32_t modifiers) {
    // The round trip through Cocoa flags drops bits a shortcut cannot hold, so Command with Caps
    // Lock compares as Command alone.
    const auto normalised =
        GlobalShortcuts::cocoaToCarbonModifiers(GlobalShortcuts::carbonToCocoaModifiers(modifiers));
    auto& s = state();
    std::shared_ptr<GlobalShortcuts::detail::HotKey> match;
    // The key of a held hot key ends its press whatever modifiers are left: they are often let
    // go first.
    if (kind == EventKind::rawKeyUp) {
        // Example: Command+K is pressed, Command is let go, then K. The release of K carries no
        // modifiers and would fail the exact match below, but its key code finds the held entry.
        // The set is ordered, so the lowest id wins if two held hot keys use the same key.
        for (const auto id : s.heldHotKeys) {
            const auto found = s.hotKeys.find(id);
            if (found != s.hotKeys.end() && found->second->shortcut.carbonKeyCode() == keyCode) {
                match = found->second;
                break;
            }
        }
    }
    // Without a held match, key and modifiers must both be equal. The map is ordered by id, so the
    // oldest of several equal entries wins and just one callback runs.
    for (const auto& [id, hotKey] : s.hotKeys) {
        if (match) break;
        if (hotKey->shortcut.carbonKeyCode() == keyCode &&
            hotKey->shortcut.carbonModifiers() == normalised)
            match = hotKey;
    }
    // This answer makes the menu monitor pass the key on to the menu.
    if (!match) return HotKeyCenter::eventNotHandledErr;
    if (kind == EventKind::rawKeyDown) {
        // Same order as in handleHotKeyEvent. match shares ownership, so the entry outlives a
        // callback that unregisters it.
        s.heldHotKeys.insert(match->carbonHotKeyId);
        match->onKeyDown(match->shortcut);
    } else if (kind == EventKind::rawKeyUp) {
        s.heldHotKeys.erase(match->carbonHotKeyId);
        match->onKeyUp(match->shortcut);
    } else {
        return HotKeyCenter::eventNotHandledErr;
    }
    return HotKeyCenter::noErr;
}

bool canRegister(const GlobalShortcuts::Shortcut& shortcut) {
    // Answered from our own set, so no second registration of a combination we already hold is
    // attempted.
    if (GlobalShortcuts::registeredShortcuts().count(shortcut)) return true;
    // Identifier 0 is never one of our hot keys (they count from 1).
    HotKeyCenter::HotKeyRef ref = 0;
    // Values that do not fit 32 bits also end here as false, without a system call.
    if (registerWithSystem(shortcut, 0, ref) != HotKeyCenter::noErr) return false;
    platform::hotKeyCenter().unregisterHotKey(ref);
    return true;
}

std::vector<GlobalShortcuts::Shortcut> systemReservedShortcuts() {
    std::vector<GlobalShortcuts::Shortcut> shortcuts;
    for (const auto& key : platform::hotKeyCenter().symbolicHotKeys())
        if (key.enabled) shortcuts.emplace_back(key.keyCode, key.modifiers);
    return shortcuts;
}

}  // namespace drav::CarbonGlobalShortcuts

namespace drav::GlobalShortcuts {

using detail::state;

// One hot key serves every Name with this shortcut, because the callbacks look up the Names when
// an event arrives. The set is filled only after the system has accepted.
bool registerShortcut(const Shortcut& shortcut) {
    if (state().registeredShortcuts.count(shortcut)) return true;
    if (!CarbonGlobalShortcuts::register_(shortcut, handleOnKeyDown, handleOnKeyUp)) return false;
    state().registeredShortcuts.insert(shortcut);
    return true;
}

// Both the table and the set must forget the shortcut: if it stayed in the set, registerShortcut
// would return true without asking the system.
void unregisterShortcut(const Shortcut& shortcut) {
    CarbonGlobalShortcuts::unregister(shortcut);
    state().registeredShortcuts.erase(shortcut);
}

// Refers to the live set, so do not register or unregister while iterating over it.
const std::unordered_set<Shortcut>& registeredShortcuts() {
    return state().registeredShortcuts;
}

bool isEnabled() {
    return state().isEnabled;
}

void setEnabled(bool enabled) {
    auto& s = state();
    if (s.isEnabled == enabled) return;
    // Must be stored before the call below, which reads it to choose the mode.
    s.isEnabled = enabled;
    CarbonGlobalShortcuts::updateEventHandler();
}

bool isMenuOpen() {
    return state().isMenuOpen;
}

void initialize() {
    auto& s = state();
    // The flag lives in the layer state, so after a reset the observers can be added again.
    if (s.initialized) return;
    auto& center = platform::notificationCenter();
    s.menuBeginObserver = center.addObserver(platform::menuDidBeginTrackingNotification,
                                             [](const platform::NotificationCenter::Notification&) {
                                                 // exchange stores the new value before
                                                 // updateEventHandler reads it and returns the old
                                                 // one, so a repeated begin notification changes
                                                 // nothing.
                                                 const bool wasOpen =
                                                     std::exchange(state().isMenuOpen, true);
                                                 if (!wasOpen)
                                                     CarbonGlobalShortcuts::updateEventHandler();
                                             });
    s.menuEndObserver = center.addObserver(platform::menuDidEndTrackingNotification,
                                           [](const platform::NotificationCenter::Notification&) {
                                               const bool wasOpen =
                                                   std::exchange(state().isMenuOpen, false);
                                               if (wasOpen)
                                                   CarbonGlobalShortcuts::updateEventHandler();
                                           });
    s.initialized = true;
}

}  // namespace drav::GlobalShortcuts
