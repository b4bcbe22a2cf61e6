/*
 * Opens a small X window, gives it the focus and gathers what Ctrl+V pastes. The constructor
 * finishes its own X calls before it starts the thread that runs serve(), and the destructor joins
 * that thread before it closes the connection, so the two sides do not use the display at once.
 * The pasted text is shared between threads and guarded by the mutex.
 */
#include "tests/app/TextField.h"

#include "tests/platform/x11/ServeXEvents.h"
// Xlib last: its macros must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace drav::test {

TextField::TextField(const std::string& displayName) {
    display_ = XOpenDisplay(displayName.c_str());
    window_ =
        XCreateSimpleWindow(display_, DefaultRootWindow(display_), 50, 50, 300, 80, 0, 0, 0xFFFFFF);
    XStoreName(display_, window_, "Notes");
    XSelectInput(display_, window_, KeyPressMask);
    XMapWindow(display_, window_);
    // Focusing a window that is not yet viewable is an X error, so the server must have handled
    // the mapping first.
    XSync(display_, False);
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    XSync(display_, False);
    thread_ = std::thread([this] { serve(); });
}

TextField::~TextField() {
    stop_ = true;
    thread_.join();
    XCloseDisplay(display_);
}

std::string TextField::text() const {
    std::lock_guard lock(mutex_);
    return text_;
}

void TextField::serve() {
    const Atom clipboard = XInternAtom(display_, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    const Atom property = XInternAtom(display_, "PASTED", False);
    const KeyCode v = XKeysymToKeycode(display_, XK_v);
    serveXEvents(display_, stop_, [&](XEvent& event) {
        if (event.type == KeyPress && event.xkey.keycode == v && (event.xkey.state & ControlMask)) {
            // This merely asks: the clipboard's owner answers later, with the SelectionNotify
            // handled below.
            XConvertSelection(display_, clipboard, utf8, property, window_, event.xkey.time);
            XFlush(display_);
        } else if (event.type == SelectionNotify && event.xselection.property != None) {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            // The length counts 32-bit units, so up to 4 MiB are read; True deletes the property
            // once it is read whole.
            XGetWindowProperty(display_, window_, property, 0, 1 << 20, True, AnyPropertyType,
                               &type, &format, &items, &after, &data);
            if (data) {
                std::lock_guard lock(mutex_);
                text_ += std::string(reinterpret_cast<char*>(data), items);
                XFree(data);
            }
        }
    });
}

}  // namespace drav::test
