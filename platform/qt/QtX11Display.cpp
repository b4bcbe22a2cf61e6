/*
 * Gets the X connection from Qt's native interface, or null where Qt offers none.
 */
#include "platform/qt/QtX11Display.h"

#include <QGuiApplication>

namespace drav::platform {

_XDisplay* toolkitDisplay() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

}  // namespace drav::platform
