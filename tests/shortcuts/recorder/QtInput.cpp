#include "tests/shortcuts/recorder/QtInput.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QtTest/QTest>
#include <QtTest/qtestkeyboard.h>

#include "platform/MacKeyCodes.h"

namespace drav::test {
namespace {

using platform::LocalEvent;
namespace Code = platform::SpecialKeyCode;

std::optional<char32_t> specialKeyOf(int qtKey) {
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F35)
        return static_cast<char32_t>(Code::f1 + (qtKey - Qt::Key_F1));
    switch (qtKey) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab: return Code::tab;
        case Qt::Key_Backspace: return Code::delete_;
        case Qt::Key_Delete: return Code::deleteForward;
        default: return std::nullopt;
    }
}

std::uint64_t flagsOf(std::uint32_t xState) {
    std::uint64_t flags = 0;
    if (xState & XState::shift) flags |= LocalEvent::shift;
    if (xState & XState::lock) flags |= LocalEvent::capsLock;
    if (xState & XState::control) flags |= LocalEvent::control;
    if (xState & XState::mod1) flags |= LocalEvent::option;
    if (xState & XState::mod4) flags |= LocalEvent::command;
    return flags;
}

}  // namespace

QtInput::QtInput(platform::FakeLocalEvents& events) : events_(events) {
    qApp->installEventFilter(this);
}

QtInput::~QtInput() {
    qApp->removeEventFilter(this);
}

void QtInput::pressKey(int qtKey, std::uint32_t xKeycode, std::uint32_t xState,
                       Qt::KeyboardModifiers modifiers) {
    QWidget* target = QApplication::focusWidget();
    if (!target) target = QApplication::activeWindow();
    if (!target) return;
    QKeyEvent press(QEvent::KeyPress, qtKey, modifiers, xKeycode, 0, xState);
    if (qt_sendShortcutOverrideEvent(target, press.timestamp(), qtKey, modifiers)) return;
    QApplication::sendEvent(target, &press);
    current_ = nullptr;
    if (QWidget* focused = QApplication::focusWidget()) {
        QKeyEvent release(QEvent::KeyRelease, qtKey, modifiers, xKeycode, 0, xState);
        QApplication::sendEvent(focused, &release);
    }
}

void QtInput::click(QWidget* widget, QPoint position, Qt::MouseButton button) {
    if (position.isNull()) position = widget->rect().center();
    QTest::mouseClick(widget, button, {}, position);
    current_ = nullptr;
}

bool QtInput::eventFilter(QObject* watched, QEvent* event) {
    if (!watched->isWidgetType() || event == current_) return false;
    LocalEvent local;
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const auto macKey = platform::macKeyOfEvdevCode(key->nativeScanCode() - 8);
        if (!macKey) return false;
        local.type = LocalEvent::keyDown;
        local.keyCode = *macKey;
        local.modifierFlags = flagsOf(key->nativeModifiers());
        local.specialKey = specialKeyOf(key->key());
    } else if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton && mouse->button() != Qt::RightButton) return false;
        local.type = mouse->button() == Qt::LeftButton ? LocalEvent::leftMouseUp
                                                       : LocalEvent::rightMouseUp;
        local.location = {mouse->globalPosition().x(), mouse->globalPosition().y()};
    } else {
        return false;
    }
    current_ = event;
    return !events_.send(local);
}

}  // namespace drav::test
