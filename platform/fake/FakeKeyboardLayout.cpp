/*
 * Answers key lookups from a table that the constructor fills and setText changes. A lookup has
 * three outcomes: no value when the whole layout is off or the key was set to none, an empty
 * string for a code missing from the table, and otherwise the key's text.
 */
#include "platform/fake/FakeKeyboardLayout.h"

namespace drav::platform {

FakeKeyboardLayout::FakeKeyboardLayout() {
    // Virtual key code -> the character of the US layout.
    const std::pair<std::uint16_t, const char*> keys[] = {
        {0, "a"},  {1, "s"},   {2, "d"},  {3, "f"},  {4, "h"},  {5, "g"},  {6, "z"},  {7, "x"},
        {8, "c"},  {9, "v"},   {10, "§"}, {11, "b"}, {12, "q"}, {13, "w"}, {14, "e"}, {15, "r"},
        {16, "y"}, {17, "t"},  {18, "1"}, {19, "2"}, {20, "3"}, {21, "4"}, {22, "6"}, {23, "5"},
        {24, "="}, {25, "9"},  {26, "7"}, {27, "-"}, {28, "8"}, {29, "0"}, {30, "]"}, {31, "o"},
        {32, "u"}, {33, "["},  {34, "i"}, {35, "p"}, {37, "l"}, {38, "j"}, {39, "'"}, {40, "k"},
        {41, ";"}, {42, "\\"}, {43, ","}, {44, "/"}, {45, "n"}, {46, "m"}, {47, "."}, {50, "`"},
    };
    for (const auto& [code, text] : keys) texts_[code] = text;
}

std::optional<std::string> FakeKeyboardLayout::textOfKey(std::uint16_t keyCode) const {
    if (noLayout_) return std::nullopt;
    const auto found = texts_.find(keyCode);
    // Code 36 has no entry at first, so it gives an empty string; after setText(36, std::nullopt)
    // it gives no value.
    if (found == texts_.end()) return std::string();
    return found->second;
}

void FakeKeyboardLayout::setText(std::uint16_t keyCode, std::optional<std::string> text) {
    texts_[keyCode] = std::move(text);
}

}  // namespace drav::platform
