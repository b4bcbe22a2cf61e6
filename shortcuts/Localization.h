#pragma once

#include <string>
#include <string_view>

namespace drav::GlobalShortcuts {

// The layer's texts, compiled in, so a missing resource can never stop the program. A key
// without a text comes back as itself. The "keyboard_shortcut_used_by_menu_item" text holds
// "%@" where the menu item's title goes.
std::string localized(std::string_view key);

}  // namespace drav::GlobalShortcuts
