#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace drav::platform {

// One item of a menu as far as key equivalents go: the text of its key (a character, an arrow
// glyph or a function-key code point), its modifier flags (the event vocabulary) and its submenu.
struct MenuItem {
    std::string title;
    std::string keyEquivalent;
    std::uint64_t keyEquivalentModifierMask = 0;
    std::vector<MenuItem> submenu;
};

}  // namespace drav::platform
