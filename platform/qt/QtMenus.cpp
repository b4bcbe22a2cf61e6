#include "platform/qt/QtMenus.h"

#include <QCursor>
#include <QKeySequence>
#include <QMenu>

namespace drav::platform {

void fillMenu(QMenu& menu, const Menu& entries) {
    menu.clear();
    // On a dark palette Fusion draws separators a shade off the menu's colour: make them show.
    menu.setStyleSheet(
        "QMenu::separator { height: 1px; background: rgba(255, 255, 255, 28); margin: 4px 10px; }");
    for (const auto& entry : entries) {
        if (entry.isSeparator) {
            menu.addSeparator();
            continue;
        }
        // Titles are our own texts; "&" would otherwise mark a mnemonic.
        QString title = QString::fromStdString(entry.title);
        title.replace("&", "&&");
        QAction* action = menu.addAction(title);
        action->setEnabled(static_cast<bool>(entry.action));
        if (!entry.keyEquivalent.empty())
            action->setShortcut(QKeySequence("Ctrl+" + QString::fromStdString(entry.keyEquivalent)));
        if (entry.action) {
            // Queued, so the action runs after the menu has closed and let go of its grab.
            QObject::connect(action, &QAction::triggered, &menu, [run = entry.action] { run(); },
                             Qt::QueuedConnection);
        }
    }
}

void QtMenuPresenter::popUpAtPointer(const Menu& entries) {
    auto* menu = new QMenu();
    menu->setObjectName("popUpMenu");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    fillMenu(*menu, entries);
    menu->popup(QCursor::pos());
}

}  // namespace drav::platform
