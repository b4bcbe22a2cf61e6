#pragma once

#include <string>
#include <string_view>

namespace drav::GlobalShortcuts {

// Each word with its first letter in title case and the rest in lower case, without
// locale-specific rules: "пробел" is "Пробел", "a" is "A"; U+FFFD stays as it is.
std::string capitalized(std::string_view text);
// One code point as UTF-8.
std::string utf8(char32_t codePoint);

}  // namespace drav::GlobalShortcuts
