#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace drav::GlobalShortcuts {

// The keys whose label comes from a fixed table rather than from the keyboard layout.
enum class SpecialKey {
    return_,
    delete_,
    deleteForward,
    end,
    escape,
    help,
    home,
    space,
    tab,
    pageUp,
    pageDown,
    upArrow,
    rightArrow,
    downArrow,
    leftArrow,
    f1,
    f2,
    f3,
    f4,
    f5,
    f6,
    f7,
    f8,
    f9,
    f10,
    f11,
    f12,
    f13,
    f14,
    f15,
    f16,
    f17,
    f18,
    f19,
    f20,
    keypad0,
    keypad1,
    keypad2,
    keypad3,
    keypad4,
    keypad5,
    keypad6,
    keypad7,
    keypad8,
    keypad9,
    keypadClear,
    keypadDecimal,
    keypadDivide,
    keypadEnter,
    keypadEquals,
    keypadMinus,
    keypadMultiply,
    keypadPlus,
};

// The special key a virtual key code selects; none for every other code.
std::optional<SpecialKey> keyCodeToSpecialKey(std::int64_t keyCode);
std::int64_t keyCodeOf(SpecialKey key);

// The label in a shortcut's text; the space key's is the localised word, capitalised.
std::string presentableDescription(SpecialKey key);
// A menu item's key equivalent; none for the keypad keys.
std::optional<std::string> menuItemKeyEquivalent(SpecialKey key);
// The view layer's key equivalent, as one code point; none for the keypad keys.
std::optional<char32_t> swiftUIKeyEquivalent(SpecialKey key);

}  // namespace drav::GlobalShortcuts
