#include "platform/qt/QtMenus.h"

#include <QCursor>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>

#include "base/MainQueue.h"
#include "platform/Platform.h"

namespace drav::platform {
namespace {

// An open menu has the keyboard, and Qt matches no shortcut of a pop-up menu's own items: the
// Ctrl+<key> the menu shows would do nothing. This chooses the item as the shortcut would.
class MenuShortcuts : public QObject {
public:
    static constexpr const char* name = "menuShortcuts";

    explicit MenuShortcuts(QMenu& menu) : QObject(&menu), menu_(menu) { setObjectName(name); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &menu_ || event->type() != QEvent::KeyPress) return false;
        const QKeySequence pressed(static_cast<QKeyEvent*>(event)->keyCombination());
        for (QAction* action : menu_.actions()) {
            if (action->isEnabled() && !action->shortcut().isEmpty() &&
                action->shortcut().matches(pressed) == QKeySequence::ExactMatch) {
                menu_.close();
                action->trigger();
                return true;
            }
        }
        return false;
    }

private:
    QMenu& menu_;
};

}  // namespace

void fillMenu(QMenu& menu, const Menu& entries) {
    menu.clear();
    if (!menu.findChild<MenuShortcuts*>(MenuShortcuts::name, Qt::FindDirectChildrenOnly))
        menu.installEventFilter(new MenuShortcuts(menu));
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
            action->setShortcut(
                QKeySequence("Ctrl+" + QString::fromStdString(entry.keyEquivalent)));
        if (entry.action) {
            // Posted, so the action runs after the menu has closed and let go of its grab. Not
            // queued on the menu: a pop-up menu is deleted on close, and its queued calls with it.
            QObject::connect(action, &QAction::triggered,
                             [run = entry.action] { mainQueue().post(run); });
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
