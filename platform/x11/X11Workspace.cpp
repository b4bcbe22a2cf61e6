/*
 * Names the application in front and opens URLs. The name comes from finding the active window and
 * climbing from it towards the root until a window with a class is met, all inside one session
 * request, whose status then decides whether the result counts. URLs are checked, then passed to a
 * detached process whose failing exit status is reported later through the main queue.
 */
#include "platform/x11/X11Workspace.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "base/Log.h"
#include "base/Text.h"
#include "platform/Launcher.h"
#include "platform/Platform.h"
#include "platform/x11/X11Session.h"

namespace drav::platform {
namespace {

// WM_CLASS is Latin-1 by the book, but many toolkits write UTF-8 into it.
std::string classText(const char* raw) {
    const std::string_view bytes(raw);
    if (isValidUtf8(bytes)) return std::string(bytes);
    std::string text;
    for (const unsigned char c : bytes) {
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else {
            // Latin-1 codes equal the Unicode ones, so two UTF-8 bytes are enough: 0xE9 gives 0xC3
            // (0xC0 | 3), then 0xA9 (0x80 | 0x29).
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}

Window activeWindow(Display* display, Window root) {
    const Atom property = XInternAtom(display, "_NET_ACTIVE_WINDOW", True);
    // The atom is looked up without creating it: None means no client has named it on this server,
    // so the input focus is asked instead.
    if (property != None) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        const int read = XGetWindowProperty(display, root, property, 0, 1, False, XA_WINDOW, &type,
                                            &format, &count, &remaining, &data);
        if (read == Success && type == XA_WINDOW) {
            // The window manager says which window is active, possibly none.
            Window window = None;
            if (format == 32 && count == 1 && data) window = *reinterpret_cast<Window*>(data);
            XFree(data);
            return window;
        }
        if (data) XFree(data);
    }
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    // PointerRoot is a focus mode, not a window id, so it must not reach the class lookup.
    return focus == PointerRoot ? None : focus;
}

}  // namespace

X11Workspace::X11Workspace(std::shared_ptr<X11Session> session) : session_(std::move(session)) {}

std::optional<std::string> X11Workspace::frontmostApplicationName() const {
    std::optional<std::string> name;
    const XStatus status = session_->request([&](Display* display) {
        const Window root = DefaultRootWindow(display);
        Window window = activeWindow(display, root);
        // The focus may sit on an inner window: the class belongs to the top-level one.
        for (int depth = 0; window != None && window != root && depth < 64; ++depth) {
            XClassHint hint{};
            if (XGetClassHint(display, window, &hint)) {
                // An empty class also ends the climb, with no name set.
                if (hint.res_class && *hint.res_class) name = classText(hint.res_class);
                XFree(hint.res_name);
                XFree(hint.res_class);
                return;
            }
            Window rootReturn = None, parent = None;
            Window* children = nullptr;
            unsigned int childCount = 0;
            if (!XQueryTree(display, window, &rootReturn, &parent, &children, &childCount)) return;
            if (children) XFree(children);
            // The depth limit keeps the climb finite even if windows are reparented between the
            // queries.
            window = parent;
        }
    });
    if (!status.ok()) {
        // A window closed since the window manager named it active: no application is in front.
        if (status.connected && status.errorCode != BadWindow)
            log().error("Workspace: cannot read the active window: " + status.description());
        return std::nullopt;
    }
    return name;
}

bool X11Workspace::openURL(std::string_view url, std::function<void()> onFailed) {
    if (!isOpenableURL(url)) {
        log().error("Workspace: refused to open a malformed URL");
        return false;
    }
    std::string error;
    std::function<void(int)> onExit;
    if (onFailed) {
        // Posted rather than called, so onFailed runs on the main queue whatever thread reports
        // the exit. The queue is captured by reference and must outlive this callback.
        onExit = [&queue = mainQueue(), onFailed = std::move(onFailed)](int status) {
            if (status != 0) queue.post(onFailed);
        };
    }
    if (launchDetached({"xdg-open", std::string(url)}, &error, std::move(onExit))) return true;
    log().error("Workspace: cannot start xdg-open: " + error);
    return false;
}

}  // namespace drav::platform
