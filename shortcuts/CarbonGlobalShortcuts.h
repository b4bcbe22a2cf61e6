#pragma once

#include <cstdint>
#include <functional>
#include <unordered_set>
#include <vector>

#include "platform/HotKeyCenter.h"
#include "shortcuts/Shortcut.h"

// Turns shortcuts into system-wide hot keys and the system's key events back into key-down and
// key-up calls; keeps the input path right while a menu is open or the global switch is off.
namespace drav::CarbonGlobalShortcuts {

using Status = platform::HotKeyCenter::Status;
using KeyCallback = std::function<void(const GlobalShortcuts::Shortcut&)>;

// The signature of every hot key of ours: 'GLSC'.
inline constexpr std::uint32_t signature = 0x474C5343;

// Registers one hot key under the next id (the first is 1; a refused attempt uses its id up).
// A refusal prints "Error registering hotkey <description>: <status>" and records nothing.
bool register_(const GlobalShortcuts::Shortcut& shortcut, KeyCallback onKeyDown,
               KeyCallback onKeyUp);
// Removes every hot key with an equal shortcut.
void unregister(const GlobalShortcuts::Shortcut& shortcut);
// Registers every withdrawn hot key again under its own id.
void registerAll();
// Puts the input path in line with the global switch and the open menu.
void updateEventHandler();

Status carbonEventHandler(const platform::HotKeyCenter::Event& event);
Status handleHotKeyEvent(const platform::HotKeyCenter::Event& event);
// Matches a key event by hand against the hot keys (while a menu is open); Caps Lock and other
// bits outside the five modifiers do not prevent a match.
Status handleRawKeyEvent(platform::HotKeyCenter::EventKind kind, std::uint32_t keyCode,
                         std::uint32_t modifiers);

// Whether the system lets us hold the combination: true for one we hold already, else a trial
// registration decides and is given back at once.
bool canRegister(const GlobalShortcuts::Shortcut& shortcut);

// The system's enabled reserved shortcuts, for the recorder's checks; empty on Linux.
std::vector<GlobalShortcuts::Shortcut> systemReservedShortcuts();

}  // namespace drav::CarbonGlobalShortcuts

namespace drav::GlobalShortcuts {

// Hands a shortcut to the system unless it is registered already. Returns whether it is
// registered afterwards: a refused one is not recorded, so a later call tries again.
bool registerShortcut(const Shortcut& shortcut);
void unregisterShortcut(const Shortcut& shortcut);
const std::unordered_set<Shortcut>& registeredShortcuts();

// The global switch: while off, no hot key is held and nothing is delivered.
bool isEnabled();
void setEnabled(bool enabled);
bool isMenuOpen();

// Observes our menus opening and closing; once per platform.
void initialize();

}  // namespace drav::GlobalShortcuts
