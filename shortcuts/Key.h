#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// Every named key as X(name, virtual key code), in declared order.
// clang-format off
#define DRAV_GLOBAL_SHORTCUTS_KEYS(X) \
    X(letterA, 0) X(letterB, 11) X(letterC, 8) X(letterD, 2) X(letterE, 14) X(letterF, 3) \
    X(letterG, 5) X(letterH, 4) X(letterI, 34) X(letterJ, 38) X(letterK, 40) X(letterL, 37) \
    X(letterM, 46) X(letterN, 45) X(letterO, 31) X(letterP, 35) X(letterQ, 12) X(letterR, 15) \
    X(letterS, 1) X(letterT, 17) X(letterU, 32) X(letterV, 9) X(letterW, 13) X(letterX, 7) \
    X(letterY, 16) X(letterZ, 6) \
    X(digit0, 29) X(digit1, 18) X(digit2, 19) X(digit3, 20) X(digit4, 21) X(digit5, 23) \
    X(digit6, 22) X(digit7, 26) X(digit8, 28) X(digit9, 25) \
    X(capsLockKey, 57) X(shiftLeft, 56) X(functionKey, 63) X(controlLeft, 59) \
    X(optionLeft, 58) X(commandLeft, 55) X(commandRight, 54) X(optionRight, 61) \
    X(controlRight, 62) X(shiftRight, 60) \
    X(return_, 36) X(backslashKey, 42) X(graveAccent, 50) X(comma, 43) X(equalSign, 24) \
    X(minusSign, 27) X(period, 47) X(apostrophe, 39) X(semicolon, 41) X(slash, 44) \
    X(space, 49) X(tab, 48) X(leftBracket, 33) X(rightBracket, 30) \
    X(pageUp, 116) X(pageDown, 121) X(home, 115) X(end, 119) X(upArrow, 126) \
    X(rightArrow, 124) X(downArrow, 125) X(leftArrow, 123) X(escape, 53) X(delete_, 51) \
    X(deleteForward, 117) X(help, 114) \
    X(volumeMute, 74) X(volumeUp, 72) X(volumeDown, 73) \
    X(f1, 122) X(f2, 120) X(f3, 99) X(f4, 118) X(f5, 96) X(f6, 97) X(f7, 98) X(f8, 100) \
    X(f9, 101) X(f10, 109) X(f11, 103) X(f12, 111) X(f13, 105) X(f14, 107) X(f15, 113) \
    X(f16, 106) X(f17, 64) X(f18, 79) X(f19, 80) X(f20, 90) \
    X(keypad0, 82) X(keypad1, 83) X(keypad2, 84) X(keypad3, 85) X(keypad4, 86) X(keypad5, 87) \
    X(keypad6, 88) X(keypad7, 89) X(keypad8, 91) X(keypad9, 92) X(keypadClear, 71) \
    X(keypadDecimal, 65) X(keypadDivide, 75) X(keypadEnter, 76) X(keypadEquals, 81) \
    X(keypadMinus, 78) X(keypadMultiply, 67) X(keypadPlus, 69)
// clang-format on

namespace drav::GlobalShortcuts {

// A physical key by its macOS virtual key code, the number every stored shortcut keeps. Any code
// is accepted; the constants name the keys a shortcut may reasonably use. `return_` and
// `delete_` carry a trailing underscore because the plain words are C++ keywords.
struct Key {
    std::int64_t rawValue = 0;

    constexpr explicit Key(std::int64_t rawValue) : rawValue(rawValue) {}
    constexpr bool operator==(const Key&) const = default;

#define DRAV_DECLARE_KEY(name, code) static const Key name;
    DRAV_GLOBAL_SHORTCUTS_KEYS(DRAV_DECLARE_KEY)
#undef DRAV_DECLARE_KEY
};

#define DRAV_DEFINE_KEY(name, code) inline constexpr Key Key::name{code};
DRAV_GLOBAL_SHORTCUTS_KEYS(DRAV_DEFINE_KEY)
#undef DRAV_DEFINE_KEY

}  // namespace drav::GlobalShortcuts

template <>
struct std::hash<drav::GlobalShortcuts::Key> {
    std::size_t operator()(const drav::GlobalShortcuts::Key& key) const noexcept {
        return std::hash<std::int64_t>{}(key.rawValue);
    }
};
