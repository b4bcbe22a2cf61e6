#include "app/TaskbarPresence.h"

#include <QWidget>

#include "platform/qt/QtWindowHints.h"

namespace drav {

void TaskbarPresence::prepare(QWidget& window) const {
    if (window.isVisible()) return;  // hints count when the window is mapped
    platform::applyWindowHints(window, {!shown_, true});
}

void TaskbarPresence::present(QWidget& window) const {
    prepare(window);
    window.show();
    window.raise();
    window.activateWindow();
}

}  // namespace drav
