#pragma once

#include "platform/Menu.h"

class QWidget;

namespace drav {

// Makes each entry with a key equivalent a Ctrl+<key> shortcut of the window.
void installWindowShortcuts(QWidget& window, const platform::Menu& entries);

}  // namespace drav
