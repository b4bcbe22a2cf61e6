#pragma once

#include <memory>

#include "platform/Menu.h"

class QMenu;

namespace drav::platform {

// Fills a QMenu with the entries; key equivalents show as Ctrl+<key>.
void fillMenu(QMenu& menu, const Menu& entries);

// Pops menus up at the pointer; each menu lives until it closes.
class QtMenuPresenter : public MenuPresenter {
public:
    void popUpAtPointer(const Menu& menu) override;
};

}  // namespace drav::platform
