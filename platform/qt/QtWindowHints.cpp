#include "platform/qt/QtWindowHints.h"

#include <QGuiApplication>
#include <QWidget>
#include <X11/Xlib.h>

namespace drav::platform {

void applyWindowHints(QWidget& window, const X11WindowHints& hints) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->display()) return;
    const auto id = static_cast<unsigned long>(window.winId());
    writeWindowHints(x11->display(), id, hints);
    XFlush(x11->display());
}

}  // namespace drav::platform
