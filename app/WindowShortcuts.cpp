/*
 * Turns menu entries into window shortcuts, skipping those without a key or an action.
 */
#include "app/WindowShortcuts.h"

#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

namespace drav {

void installWindowShortcuts(QWidget& window, const platform::Menu& entries) {
    for (const auto& entry : entries) {
        if (entry.keyEquivalent.empty() || !entry.action) continue;
        auto* shortcut = new QShortcut(
            QKeySequence("Ctrl+" + QString::fromStdString(entry.keyEquivalent)), &window);
        // The lambda keeps its own copy of the action; the shortcut belongs to the window and goes
        // with it.
        QObject::connect(shortcut, &QShortcut::activated, &window, [run = entry.action] { run(); });
    }
}

}  // namespace drav
