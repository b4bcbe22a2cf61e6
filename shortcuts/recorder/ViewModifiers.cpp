/*
 * Connects stored shortcuts to Qt objects in two ways. onKeyboardShortcut attaches a task to a
 * widget, which opens an event stream when the widget is shown and drops it when hidden.
 * globalKeyboardShortcut attaches an object to a QAction that recomputes the action's key sequence
 * on two notifications: a changed shortcut and a recorder starting or stopping. keySequenceOf does
 * the translation for the second way. The helper objects are children of the widget or action and
 * are deleted with it.
 */
#include "shortcuts/recorder/ViewModifiers.h"

#include <QAction>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "platform/NotificationCenter.h"
#include "platform/Platform.h"
#include "shortcuts/recorder/RecorderControl.h"

namespace drav::GlobalShortcuts {
namespace {

// Streams a Name's events into an action while its widget is shown.
class ShortcutEventTask : public QObject {
public:
    using Open = std::function<std::shared_ptr<EventStream>()>;

    // A widget that is already visible sends no Show event now, so its stream is opened at once.
    ShortcutEventTask(QWidget* widget, Open open, std::function<void(EventType)> action)
        : QObject(widget), open_(std::move(open)), action_(std::move(action)) {
        widget->installEventFilter(this);
        if (widget->isVisible()) start();
    }

protected:
    // Only watches: the base class returns false, so the widget still receives its events.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) start();
        if (event->type() == QEvent::Hide) stop();
        return QObject::eventFilter(watched, event);
    }

private:
    void start() {
        // A repeated Show without a Hide between keeps the running stream; connecting twice would
        // be wrong.
        if (stream_) return;
        stream_ = open_();
        received_ = stream_->received.connect(action_);
    }
    // Disconnects before releasing the stream, so the action is detached even if someone else
    // still holds it. The next Show opens a new one.
    void stop() {
        received_.disconnect();
        stream_.reset();
    }

    Open open_;
    std::function<void(EventType)> action_;
    std::shared_ptr<EventStream> stream_;
    platform::Connection received_;
};

// Maps a key equivalent's code point to a Qt key. Function keys run in step in both numberings:
// 0xF706 is Key_F1 + 2, that is F3. Note that '\b' is Backspace, while 0xF728 is the forward
// Delete.
std::optional<int> qtKeyOf(char32_t codePoint) {
    if (codePoint >= 0xF704 && codePoint <= 0xF726) return Qt::Key_F1 + int(codePoint - 0xF704);
    switch (codePoint) {
        case U'\r':
            return Qt::Key_Return;
        case U'\b':
            return Qt::Key_Backspace;
        case U'\t':
            return Qt::Key_Tab;
        case U' ':
            return Qt::Key_Space;
        case 0x1B:
            return Qt::Key_Escape;
        case 0xF728:
            return Qt::Key_Delete;
        case 0xF729:
            return Qt::Key_Home;
        case 0xF72B:
            return Qt::Key_End;
        case 0xF72C:
            return Qt::Key_PageUp;
        case 0xF72D:
            return Qt::Key_PageDown;
        case 0xF700:
            return Qt::Key_Up;
        case 0xF701:
            return Qt::Key_Down;
        case 0xF702:
            return Qt::Key_Left;
        case 0xF703:
            return Qt::Key_Right;
        case 0xF746:
            return Qt::Key_Help;
        default:
            break;
    }
    // Control characters and function-key code points not listed above have no key here; without
    // this check they would pass as characters.
    if (codePoint < 0x20 || (codePoint >= 0xF700 && codePoint <= 0xF8FF)) return std::nullopt;
    // Qt names a character key by its upper-case form.
    const QString upper = QString::fromUcs4(&codePoint, 1).toUpper();
    const auto units = upper.toUcs4();
    // Upper-casing can lengthen a character: "ß" becomes "SS", two code points, and yields none,
    // while "a" becomes "A", which is Key_A.
    if (units.size() != 1) return std::nullopt;
    return static_cast<int>(units[0]);
}

}  // namespace

void onKeyboardShortcut(QWidget* widget, const Name& name, std::function<void(EventType)> action) {
    // Not leaked: the task makes itself a child of the widget.
    new ShortcutEventTask(
        widget, [name] { return events(name); }, std::move(action));
}

void onKeyboardShortcut(QWidget* widget, const Name& name, EventType type,
                        std::function<void()> action) {
    new ShortcutEventTask(
        widget, [name, type] { return events(type, name); },
        [action = std::move(action)](EventType) { action(); });
}

// Combines key and modifiers into one integer: "r" with control and option gives Key_R |
// ControlModifier | AltModifier, or 0x0C000052. An empty key has no code point and yields none.
std::optional<QKeySequence> keySequenceOf(const KeyboardShortcut& shortcut) {
    const QString text = QString::fromStdString(shortcut.key);
    const auto codePoints = text.toUcs4();
    // Qt has no Function modifier; a key with more than one code point is no Qt key.
    if (codePoints.size() != 1 || (shortcut.modifiers & EventModifier::function))
        return std::nullopt;
    const auto key = qtKeyOf(codePoints[0]);
    if (!key) return std::nullopt;
    int combination = *key;
    if (shortcut.modifiers & EventModifier::control) combination |= Qt::ControlModifier;
    if (shortcut.modifiers & EventModifier::option) combination |= Qt::AltModifier;
    if (shortcut.modifiers & EventModifier::shift) combination |= Qt::ShiftModifier;
    if (shortcut.modifiers & EventModifier::command) combination |= Qt::MetaModifier;
    return QKeySequence(combination);
}

GlobalKeyboardShortcutViewModifier::GlobalKeyboardShortcutViewModifier(QAction* action, Name name)
    : QObject(action), action_(action), name_(std::move(name)) {
    auto& center = platform::notificationCenter();
    shortcutObserver_ = center.addObserver(shortcutByNameDidChange, [this](const auto& note) {
        const auto found = note.userInfo.find("name");
        if (found == note.userInfo.end()) return;
        const auto* changed = std::any_cast<Name>(&found->second);
        if (changed && changed->rawValue() == name_.rawValue()) refresh();
    });
    recorderObserver_ = center.addObserver(recorderActiveStatusDidChange, [this](const auto& note) {
        const auto found = note.userInfo.find("isActive");
        const bool* isActive =
            found == note.userInfo.end() ? nullptr : std::any_cast<bool>(&found->second);
        // A missing or non-boolean value counts as not recording, so the action gets its shortcut
        // back.
        isRecorderActive_ = isActive && *isActive;
        refresh();
    });
    refresh();
}

// Works from the current state alone, so it can be called at any time. While a recorder is active,
// or when nothing is stored or Qt cannot express it, the action gets an empty sequence, which
// removes its shortcut.
void GlobalKeyboardShortcutViewModifier::refresh() {
    std::optional<QKeySequence> sequence;
    if (!isRecorderActive_) {
        const auto shortcut = getShortcut(name_);
        const auto viewShortcut = shortcut ? shortcut->toSwiftUI() : std::nullopt;
        if (viewShortcut) sequence = keySequenceOf(*viewShortcut);
    }
    action_->setShortcut(sequence.value_or(QKeySequence()));
}

GlobalKeyboardShortcutViewModifier* globalKeyboardShortcut(QAction* action, const Name& name) {
    // The action owns the result, so callers may ignore the returned pointer and must not delete
    // it.
    return new GlobalKeyboardShortcutViewModifier(action, name);
}

}  // namespace drav::GlobalShortcuts
