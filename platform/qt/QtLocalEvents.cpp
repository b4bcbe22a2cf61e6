/*
 * Turns Qt input into LocalEvents and offers each to the registered monitors through a filter on
 * the whole application. The filter also follows which menus are open, which decides whether
 * menuTracking monitors take part. Monitors form a chain in order of registration: each gets what
 * the previous one returned, and the first to return nothing ends it.
 */
#include "platform/qt/QtLocalEvents.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <algorithm>

#include "platform/NotificationCenter.h"
#include "platform/Platform.h"
#include "platform/qt/QtKeyTable.h"
#include "platform/x11/X11KeyMapping.h"

namespace drav::platform {
namespace {

LocalEvent::Point pointOf(const QPointF& point) { return {point.x(), point.y()}; }

LocalEvent keyEvent(const QKeyEvent& key) {
    LocalEvent event;
    event.type = isModifierKey(key.key()) ? LocalEvent::flagsChanged : LocalEvent::keyDown;
    // On X11 the native scan code is the X key code and the native modifiers the X state.
    const auto native = key.nativeScanCode() ? macKeyOfX11Keycode(key.nativeScanCode())
                                             : std::nullopt;
    // The scan code names the physical key whatever the layout, so it goes before the Qt key,
    // which follows the character. If neither is known, keyCode keeps its initial value.
    if (native) {
        event.keyCode = static_cast<std::uint16_t>(*native);
    } else if (const auto fromQt = macKeyOfQtKey(key.key())) {
        event.keyCode = *fromQt;
    }
    if (key.nativeScanCode()) {
        event.modifierFlags = modifierFlagsOfX11State(key.nativeModifiers());
        // The X state translation yields no keypad flag, so this one comes from Qt.
        if (key.modifiers() & Qt::KeypadModifier) event.modifierFlags |= LocalEvent::numericPad;
    } else {
        event.modifierFlags = modifierFlagsOfQtModifiers(key.modifiers().toInt());
    }
    event.specialKey = specialKeyOfQtKey(key.key());
    // A key event has no position of its own; the cursor's is global, as is the one translate
    // gives for the mouse.
    event.location = pointOf(QCursor::pos());
    return event;
}

}  // namespace

QtLocalEvents::QtLocalEvents() : monitors_(std::make_shared<Monitors>()) {
    qApp->installEventFilter(this);
}

QtLocalEvents::~QtLocalEvents() {
    // qApp is null once the application object is gone.
    if (qApp) qApp->removeEventFilter(this);
}

Connection QtLocalEvents::addMonitor(Mode mode, Callback callback) {
    const auto id = monitors_->nextId++;
    monitors_->entries.push_back({id, mode, std::make_shared<Callback>(std::move(callback))});
    // The weak pointer lets a Connection outlive this object. Ids are never reused, so a late
    // removal cannot hit another monitor.
    return Connection([weak = std::weak_ptr<Monitors>(monitors_), id] {
        if (const auto monitors = weak.lock())
            std::erase_if(monitors->entries, [id](const Entry& entry) { return entry.id == id; });
    });
}

std::optional<LocalEvent> QtLocalEvents::translate(const QEvent& event) {
    switch (event.type()) {
    case QEvent::KeyPress:
        return keyEvent(static_cast<const QKeyEvent&>(event));
    case QEvent::MouseButtonRelease: {
        const auto& mouse = static_cast<const QMouseEvent&>(event);
        LocalEvent local;
        if (mouse.button() == Qt::LeftButton) {
            local.type = LocalEvent::leftMouseUp;
        } else if (mouse.button() == Qt::RightButton) {
            local.type = LocalEvent::rightMouseUp;
        } else {
            // Other buttons are not reported, so no monitor can swallow them.
            return std::nullopt;
        }
        local.modifierFlags = modifierFlagsOfQtModifiers(mouse.modifiers().toInt());
        local.location = pointOf(mouse.globalPosition());
        return local;
    }
    default:
        return std::nullopt;
    }
}

void QtLocalEvents::noteMenu(QObject* menu, bool shown) {
    const auto found = std::find(openMenus_.begin(), openMenus_.end(), menu);
    // A repeated show, or a hide of a menu not listed, changes nothing. This keeps one entry per
    // menu and the begin and end notifications paired: a submenu makes the list two long and posts
    // nothing.
    if (shown == (found != openMenus_.end())) return;
    if (shown) {
        openMenus_.push_back(menu);
        if (openMenus_.size() == 1 && Platform::isInstalled())
            notificationCenter().post(menuDidBeginTrackingNotification);
    } else {
        openMenus_.erase(found);
        if (openMenus_.empty() && Platform::isInstalled())
            notificationCenter().post(menuDidEndTrackingNotification);
    }
}

bool QtLocalEvents::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if ((type == QEvent::Show || type == QEvent::Hide) && qobject_cast<QMenu*>(watched)) {
        noteMenu(watched, type == QEvent::Show);
        return false;
    }
    // A key or mouse event reaches the window first and is then passed on to its widgets and
    // their parents, each time through this filter: only the window's delivery counts.
    if (!watched->isWindowType()) return false;
    auto current = translate(*event);
    if (!current) return false;
    const bool menuOpen = !openMenus_.empty();
    // A callback may add or remove monitors, which would invalidate iteration over the live list.
    // The copy shares the callbacks, so one that removes itself stays alive while it runs. A
    // monitor removed meanwhile still sees this event; one added starts with the next.
    const auto snapshot = monitors_->entries;
    for (const auto& entry : snapshot) {
        if (entry.mode == Mode::menuTracking && !menuOpen) continue;
        current = (*entry.callback)(*current);
        // Returning true stops Qt's delivery, so the widgets never get the event.
        if (!current) return true;
    }
    // Qt delivers its own event unchanged: what a monitor alters reaches only the monitors after
    // it.
    return false;
}

}  // namespace drav::platform
