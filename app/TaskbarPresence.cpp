/*
 * Keeps one shared choice in step with the window hints: prepare() records a window and sets its
 * hints before it is mapped, and setShown() updates the visible ones.
 */
#include "app/TaskbarPresence.h"

#include <QWidget>
#include <algorithm>

#include "platform/qt/QtWindowHints.h"

namespace drav {

void TaskbarPresence::setShown(bool shown) {
    if (shown == shown_) return;
    shown_ = shown;
    // Destroyed widgets leave null pointers, which the loop below must not dereference.
    std::erase_if(windows_, [](const QPointer<QWidget>& window) { return window.isNull(); });
    // Hidden windows take the new choice at their next prepare().
    for (const auto& window : windows_)
        if (window->isVisible()) platform::requestSkipTaskbar(*window, !shown_);
}

void TaskbarPresence::prepare(QWidget& window) {
    if (std::find(windows_.begin(), windows_.end(), &window) == windows_.end())
        windows_.emplace_back(&window);
    if (window.isVisible()) return;  // hints count when the window is mapped
    platform::applyWindowHints(window, {!shown_, true});
}

void TaskbarPresence::present(QWidget& window) {
    prepare(window);
    platform::bringToUser(window);
}

}  // namespace drav
