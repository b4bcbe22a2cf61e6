#pragma once

#include <optional>
#include <vector>

#include "platform/MenuItem.h"

namespace drav::GlobalShortcuts {

// The program's main menu as far as key equivalents go (on Linux: our windows' shortcuts), set
// by the shell at launch; a recorder refuses what it holds. None until it is set.
const std::optional<std::vector<platform::MenuItem>>& mainMenu();
void setMainMenu(std::optional<std::vector<platform::MenuItem>> menu);

}  // namespace drav::GlobalShortcuts
