#include "platform/qt/QtWindowHints.h"

#include <QGuiApplication>
#include <QWidget>

#include "platform/qt/QtX11Display.h"
#include "platform/x11/X11WindowActivation.h"
// After Qt's headers: Xlib defines None, Bool and Status as macros.
#include <X11/Xlib.h>

namespace drav::platform {

void applyWindowHints(QWidget& window, const X11WindowHints& hints) {
    Display* display = toolkitDisplay();
    if (!display) return;
    writeWindowHints(display, static_cast<unsigned long>(window.winId()), hints);
    XFlush(display);
}

void requestSkipTaskbar(QWidget& window, bool skip) {
    Display* display = toolkitDisplay();
    if (!display) return;
    requestSkipTaskbar(display, static_cast<unsigned long>(window.winId()), skip);
    XFlush(display);
}

void bringToUser(QWidget& window) {
    // A minimised window stays minimised through show() and raise().
    window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
    Display* display = toolkitDisplay();
    if (!display) return;
    // Qt's own request counts as the application's, and is refused for a window on another
    // desktop or when the window manager guards the focus.
    requestBringToUser(display, static_cast<unsigned long>(window.winId()));
    XFlush(display);
}

}  // namespace drav::platform
