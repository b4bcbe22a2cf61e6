/*
 * Describes the keys whose text doesn't come from the keyboard layout, with one constant table as
 * the source of codes, labels and equivalents. A key code is first turned into a SpecialKey
 * through a hash map built from the table; the other functions take that key and read its row by
 * position. Labels are for people, while menu and view equivalents follow their own conventions,
 * so one key can have three different texts, or a label and no equivalent.
 */
#include "shortcuts/SpecialKey.h"

#include <unordered_map>

#include "shortcuts/Capitalized.h"
#include "shortcuts/Localization.h"

namespace drav::GlobalShortcuts {
namespace {

// One key with its code and its texts. Return shows the same arrow as label and menu text but
// gives the view layer a carriage return.
struct SpecialKeyRow {
    // Has to match the row's position in the table: rowOf() goes by position and never compares
    // this field.
    SpecialKey key;
    std::int64_t keyCode;
    const char* label;         // nullptr: the localised space word
    const char* menu;          // nullptr: none; "" with `functionKey`: the function-key code point
    char32_t view;             // 0: none
    char32_t functionKey = 0;  // the F-keys' private-use code point, for both equivalents
};

using K = SpecialKey;

// In declared order. The view layer's equivalents of the named keys are the code points its
// constants stand for.
const SpecialKeyRow specialKeyRows[] = {
    {K::return_, 36, "\u21A9", "\u21A9", U'\r'},
    {K::delete_, 51, "\u232B", "\u232B", U'\b'},
    {K::deleteForward, 117, "\u2326", "\u2326", 0xF728},
    {K::end, 119, "\u2198", "\u2198", 0xF72B},
    {K::escape, 53, "\u238B", "\u238B", 0x1B},
    {K::help, 114, "?\u20DD", "?\u20DD", 0xF746},
    {K::home, 115, "\u2196", "\u2196", 0xF729},
    {K::space, 49, nullptr, " ", U' '},
    {K::tab, 48, "\u21E5", "\u21E5", U'\t'},
    {K::pageUp, 116, "\u21DE", "\u21DE", 0xF72C},
    {K::pageDown, 121, "\u21DF", "\u21DF", 0xF72D},
    {K::upArrow, 126, "\u2191", "\u2191", 0xF700},
    {K::rightArrow, 124, "\u2192", "\u2192", 0xF703},
    {K::downArrow, 125, "\u2193", "\u2193", 0xF701},
    {K::leftArrow, 123, "\u2190", "\u2190", 0xF702},
    {K::f1, 122, "F1", "", 0, 0xF704},
    {K::f2, 120, "F2", "", 0, 0xF705},
    {K::f3, 99, "F3", "", 0, 0xF706},
    {K::f4, 118, "F4", "", 0, 0xF707},
    {K::f5, 96, "F5", "", 0, 0xF708},
    {K::f6, 97, "F6", "", 0, 0xF709},
    {K::f7, 98, "F7", "", 0, 0xF70A},
    {K::f8, 100, "F8", "", 0, 0xF70B},
    {K::f9, 101, "F9", "", 0, 0xF70C},
    {K::f10, 109, "F10", "", 0, 0xF70D},
    {K::f11, 103, "F11", "", 0, 0xF70E},
    {K::f12, 111, "F12", "", 0, 0xF70F},
    {K::f13, 105, "F13", "", 0, 0xF710},
    {K::f14, 107, "F14", "", 0, 0xF711},
    {K::f15, 113, "F15", "", 0, 0xF712},
    {K::f16, 106, "F16", "", 0, 0xF713},
    {K::f17, 64, "F17", "", 0, 0xF714},
    {K::f18, 79, "F18", "", 0, 0xF715},
    {K::f19, 80, "F19", "", 0, 0xF716},
    {K::f20, 90, "F20", "", 0, 0xF717},
    {K::keypad0, 82, "0\u20E3", nullptr, 0},
    {K::keypad1, 83, "1\u20E3", nullptr, 0},
    {K::keypad2, 84, "2\u20E3", nullptr, 0},
    {K::keypad3, 85, "3\u20E3", nullptr, 0},
    {K::keypad4, 86, "4\u20E3", nullptr, 0},
    {K::keypad5, 87, "5\u20E3", nullptr, 0},
    {K::keypad6, 88, "6\u20E3", nullptr, 0},
    {K::keypad7, 89, "7\u20E3", nullptr, 0},
    {K::keypad8, 91, "8\u20E3", nullptr, 0},
    {K::keypad9, 92, "9\u20E3", nullptr, 0},
    {K::keypadClear, 71, "\u2612\u20E3", nullptr, 0},
    {K::keypadDecimal, 65, ".\u20E3", nullptr, 0},
    {K::keypadDivide, 75, "/\u20E3", nullptr, 0},
    {K::keypadEnter, 76, "\u21A9\u20E3", nullptr, 0},
    {K::keypadEquals, 81, "=\u20E3", nullptr, 0},
    {K::keypadMinus, 78, "-\u20E3", nullptr, 0},
    {K::keypadMultiply, 67, "*\u20E3", nullptr, 0},
    {K::keypadPlus, 69, "+\u20E3", nullptr, 0},
};

// The enum value is used directly as an index, without a range check. A new key therefore needs
// its row at the same place in the table as its enumerator has in SpecialKey; a row out of place
// would give other keys the wrong code and texts.
const SpecialKeyRow& rowOf(SpecialKey key) {
    return specialKeyRows[static_cast<int>(key)];
}

}  // namespace

// None means an ordinary key, which callers look up in the keyboard layout: 49 gives K::space,
// while 0 has no row.
std::optional<SpecialKey> keyCodeToSpecialKey(std::int64_t keyCode) {
    // Built once, on first use; a function-local static is initialised exactly once.
    static const std::unordered_map<std::int64_t, SpecialKey> table = [] {
        std::unordered_map<std::int64_t, SpecialKey> map;
        map.reserve(std::size(specialKeyRows));
        // emplace() keeps the first entry for a repeated code, so a second row with the same code
        // would never be found from the code.
        for (const auto& row : specialKeyRows) map.emplace(row.keyCode, row.key);
        return map;
    }();
    const auto found = table.find(keyCode);
    if (found == table.end()) return std::nullopt;
    return found->second;
}

// Undoes keyCodeToSpecialKey(), as no two rows share a code: K::f5 gives 96, and 96 gives K::f5.
std::int64_t keyCodeOf(SpecialKey key) {
    return rowOf(key).keyCode;
}

std::string presentableDescription(SpecialKey key) {
    const SpecialKeyRow& row = rowOf(key);
    // Space is the one row without a label, because its word is a localised text and can't be a
    // constant in the table.
    if (!row.label) return capitalized(localized("space_key"));
    return row.label;
}

std::optional<std::string> menuItemKeyEquivalent(SpecialKey key) {
    const SpecialKeyRow& row = rowOf(key);
    // Tested before `menu`, since the F-key rows hold "" there and would otherwise return an empty
    // text. F5 gives U+F708, which is EF 9C 88 in UTF-8. Keypad keys have neither and return none.
    if (row.functionKey) return utf8(row.functionKey);
    if (!row.menu) return std::nullopt;
    return std::string(row.menu);
}

std::optional<char32_t> swiftUIKeyEquivalent(SpecialKey key) {
    const SpecialKeyRow& row = rowOf(key);
    // The F-key rows have 0 in `view`, so without this test they would count as having no
    // equivalent. F5 returns 0xF708, Escape goes on to return its `view` 0x1B, and keypad keys,
    // with 0 in both fields, return none.
    if (row.functionKey) return row.functionKey;
    if (!row.view) return std::nullopt;
    return row.view;
}

}  // namespace drav::GlobalShortcuts
