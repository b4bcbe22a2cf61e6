#include "platform/qt/QtWindowHints.h"

#include <QGuiApplication>
#include <QWidget>
#include <X11/Xlib.h>

namespace drav::platform {

namespace {

Display* toolkitDisplay() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

}  // namespace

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

}  // namespace drav::platform
