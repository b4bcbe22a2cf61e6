#pragma once

#include <cstdint>

#include "shortcuts/Key.h"
#include "shortcuts/Modifiers.h"
#include "shortcuts/Shortcut.h"

namespace drav::GlobalShortcuts {

// Combinations the tests store, register, record and dispatch.
inline const Shortcut controlF5(Key::f5.rawValue, CarbonModifier::controlKey);
inline const Shortcut commandShiftS(1, CarbonModifier::cmdKey | CarbonModifier::shiftKey);
// F5's key code on the test X servers' keymap.
inline constexpr std::uint32_t xF5 = 71;

}  // namespace drav::GlobalShortcuts
