#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/StatusItem.h"

namespace drav::platform {

// A tray icon that remembers what it shows; tests choose its menu items by title.
class FakeStatusItem : public StatusItem {
public:
    void setIcon(Icon icon) override { icon_ = icon; }
    void setMenu(Menu menu) override { menu_ = std::move(menu); }

    std::optional<Icon> icon() const { return icon_; }
    const Menu& menu() const { return menu_; }
    // Runs the action of the item with this title; false when there is no such enabled item.
    bool choose(const std::string& title) const { return chooseIn(menu_, title); }

    static bool chooseIn(const Menu& menu, const std::string& title) {
        for (const auto& entry : menu) {
            if (entry.title != title || !entry.action) continue;
            entry.action();
            return true;
        }
        return false;
    }

private:
    std::optional<Icon> icon_;
    Menu menu_;
};

// Remembers the menus popped up, newest last.
class FakeMenuPresenter : public MenuPresenter {
public:
    void popUpAtPointer(const Menu& menu) override { shown_.push_back(menu); }
    const std::vector<Menu>& shown() const { return shown_; }

private:
    std::vector<Menu> shown_;
};

}  // namespace drav::platform
