#pragma once

#include <functional>
#include <string>
#include <vector>

namespace drav::platform {

// One entry of a menu we show: an item with its action, or a separator.
struct MenuEntry {
    std::string title;
    std::function<void()> action;  // none: the item is disabled
    // A key that chooses the item with the command modifier (Ctrl here): ",", "q", "h".
    std::string keyEquivalent;
    bool isSeparator = false;

    static MenuEntry separator() { return MenuEntry{{}, {}, {}, true}; }
};
using Menu = std::vector<MenuEntry>;

// Shows a menu at the mouse pointer and returns at once; the chosen item's action runs on the
// main thread afterwards. Main thread only.
class MenuPresenter {
public:
    virtual ~MenuPresenter() = default;
    virtual void popUpAtPointer(const Menu& menu) = 0;
};

}  // namespace drav::platform
