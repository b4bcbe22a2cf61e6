/*
 * Keeps the menu in the layer's shared state; mainMenu() returns a reference into it, so
 * setMainMenu() changes what earlier callers see.
 */
#include "shortcuts/MainMenu.h"

#include "shortcuts/LayerState.h"

namespace drav::GlobalShortcuts {

const std::optional<std::vector<platform::MenuItem>>& mainMenu() {
    return detail::state().mainMenu;
}

void setMainMenu(std::optional<std::vector<platform::MenuItem>> menu) {
    detail::state().mainMenu = std::move(menu);
}

}  // namespace drav::GlobalShortcuts
