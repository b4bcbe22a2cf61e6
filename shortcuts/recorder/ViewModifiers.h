#pragma once

#include <QKeySequence>
#include <QObject>
#include <functional>
#include <optional>

#include "base/Signal.h"
#include "shortcuts/Handlers.h"
#include "shortcuts/Name.h"

class QAction;
class QWidget;

namespace drav::GlobalShortcuts {

// Runs `action` with every key event of the Name's shortcut while `widget` is shown: from its
// Show until its Hide or destruction.
void onKeyboardShortcut(QWidget* widget, const Name& name, std::function<void(EventType)> action);
// The same for one type of event only.
void onKeyboardShortcut(QWidget* widget, const Name& name, EventType type,
                        std::function<void()> action);

// The Qt key sequence of a view-layer shortcut (Command is the Meta/Super key); none where Qt
// has no key for it.
std::optional<QKeySequence> keySequenceOf(const KeyboardShortcut& shortcut);

// Gives a QAction the Name's stored shortcut as its own key sequence, follows every change of
// it, and takes it away while any recorder records (so recording a combination never triggers
// the action). Lives as long as the action.
class GlobalKeyboardShortcutViewModifier : public QObject {
public:
    GlobalKeyboardShortcutViewModifier(QAction* action, Name name);

private:
    void refresh();

    QAction* action_;
    Name name_;
    bool isRecorderActive_ = false;
    platform::Connection shortcutObserver_;
    platform::Connection recorderObserver_;
};

GlobalKeyboardShortcutViewModifier* globalKeyboardShortcut(QAction* action, const Name& name);

}  // namespace drav::GlobalShortcuts
