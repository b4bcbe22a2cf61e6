/*
 * Feeds synthetic keyboard and mouse input to Qt widgets while giving the fake local-event
 * monitors the first look at it. An application-wide filter translates each new key press or
 * button release into a LocalEvent, and swallows the Qt event when the monitors consume it. The
 * shared current_ marks the delivery already reported, so its repeats are ignored.
 */
#include "tests/shortcuts/recorder/QtInput.h"

#include <QtTest/qtestkeyboard.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QtTest/QTest>

#include "platform/MacKeyCodes.h"
#include "platform/qt/QtKeyTable.h"

namespace drav::test {

using platform::LocalEvent;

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
    // Shortcuts get their chance before the widget. If this step takes the key, no key press is
    // sent.
    if (qt_sendShortcutOverrideEvent(target, press.timestamp(), qtKey, modifiers)) return;
    QApplication::sendEvent(target, &press);
    // The next event may occupy the same stack address, so a stale record could make it look like
    // a repeat.
    current_ = {};
    // Focus is read again because handling the press may have moved it or closed the target.
    if (QWidget* focused = QApplication::focusWidget()) {
        QKeyEvent release(QEvent::KeyRelease, qtKey, modifiers, xKeycode, 0, xState);
        QApplication::sendEvent(focused, &release);
    }
}

void QtInput::click(QWidget* widget, QPoint position, Qt::MouseButton button) {
    // QPoint(0, 0) counts as null and therefore means the centre.
    if (position.isNull()) position = widget->rect().center();
    QTest::mouseClick(widget, button, {}, position);
    current_ = {};
}

bool QtInput::eventFilter(QObject* watched, QEvent* event) {
    if (!watched->isWidgetType()) return false;
    LocalEvent local;
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const Delivery delivery{event, key->timestamp(), key->nativeScanCode()};
        // Qt offers an unaccepted key press to parent widgets in turn, and the filter sees each
        // attempt.
        if (delivery == current_) return false;
        current_ = delivery;
        // X key codes are evdev codes plus 8: F5 arrives as 71 and is looked up as 63.
        const auto macKey = platform::macKeyOfEvdevCode(key->nativeScanCode() - 8);
        if (!macKey) return false;
        local.type =
            platform::isModifierKey(key->key()) ? LocalEvent::flagsChanged : LocalEvent::keyDown;
        local.keyCode = *macKey;
        // The flags come from the native X state, not from Qt's modifiers, so callers of pressKey
        // must keep both in agreement.
        local.modifierFlags = platform::modifierFlagsOfX11State(key->nativeModifiers());
        local.specialKey = platform::specialKeyOfQtKey(key->key());
    } else if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const Delivery delivery{event, mouse->timestamp(), static_cast<quint32>(mouse->button())};
        if (delivery == current_) return false;
        current_ = delivery;
        if (mouse->button() != Qt::LeftButton && mouse->button() != Qt::RightButton) return false;
        local.type =
            mouse->button() == Qt::LeftButton ? LocalEvent::leftMouseUp : LocalEvent::rightMouseUp;
        local.location = {mouse->globalPosition().x(), mouse->globalPosition().y()};
    } else {
        return false;
    }
    return !events_.send(local);
}

}  // namespace drav::test
