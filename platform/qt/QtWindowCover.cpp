#include "platform/qt/QtWindowCover.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>

#include "platform/qt/QtX11Display.h"

// After Qt's headers: Xlib defines None, Bool and Status as macros.
#include <X11/Xlib.h>
#include <xcb/xcb.h>

namespace drav::platform {

WindowCoverWatch::WindowCoverWatch(QWidget& window, std::function<void(bool)> onChange)
    : onChange_(std::move(onChange)) {
    Display* display = toolkitDisplay();
    if (!display) return;
    window_ = static_cast<unsigned long>(window.winId());
    // Added to the events Qt already asks for on that window, which it must keep getting.
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window_, &attributes)) return;
    XSelectInput(display, window_, attributes.your_event_mask | VisibilityChangeMask);
    XFlush(display);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

WindowCoverWatch::~WindowCoverWatch() {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool WindowCoverWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_VISIBILITY_NOTIFY) return false;
    const auto* visibility = static_cast<const xcb_visibility_notify_event_t*>(message);
    if (visibility->window != window_) return false;
    const bool covered = visibility->state == XCB_VISIBILITY_FULLY_OBSCURED;
    if (covered != covered_) {
        covered_ = covered;
        if (onChange_) onChange_(covered);
    }
    return false;  // Qt sees it too
}

}  // namespace drav::platform
