#pragma once

#include <cstdint>
#include <string>

#include "platform/LocalEvents.h"

// The five modifiers in their three vocabularies: Carbon bits (the stored form), event modifier
// flags (what key events carry) and the view layer's event modifiers. Every conversion goes bit
// by bit along one table; bits outside it are dropped.
namespace drav::GlobalShortcuts {

namespace CarbonModifier {
inline constexpr std::int64_t cmdKey = 0x100;
inline constexpr std::int64_t shiftKey = 0x200;
inline constexpr std::int64_t alphaLock = 0x400;  // Caps Lock: carried by raw key events only
inline constexpr std::int64_t optionKey = 0x800;
inline constexpr std::int64_t controlKey = 0x1000;
inline constexpr std::int64_t function = 0x20000;
}  // namespace CarbonModifier

// Event modifier flags: the bits of platform::LocalEvent::ModifierFlag.
using ModifierFlags = std::uint64_t;

// The view layer's modifier set.
namespace EventModifier {
inline constexpr std::uint32_t capsLock = 1;
inline constexpr std::uint32_t shift = 2;
inline constexpr std::uint32_t control = 4;
inline constexpr std::uint32_t option = 8;
inline constexpr std::uint32_t command = 16;
inline constexpr std::uint32_t numericPad = 32;
inline constexpr std::uint32_t function = 64;
}  // namespace EventModifier
using EventModifiers = std::uint32_t;

ModifierFlags carbonToCocoaModifiers(std::int64_t carbonModifiers);
std::int64_t cocoaToCarbonModifiers(ModifierFlags flags);
// Caps Lock, Command, Control, Numeric Pad, Option, Shift and Function survive.
EventModifiers toEventModifiers(ModifierFlags flags);
// The glyphs of the set flags in the order control, option, shift, command, function.
std::string modifierGlyphs(ModifierFlags flags);

}  // namespace drav::GlobalShortcuts
