/*
 * Owns CLIPBOARD on a private X connection and answers conversion requests from a map of atom
 * names to bytes. The constructor claims the selection and syncs before it starts the thread, so
 * the server knows the owner by the time it returns. From then on the thread has the connection to
 * itself until the destructor has joined it. Each SelectionRequest is answered by writing a
 * property on the requestor's window and then sending SelectionNotify.
 */
#include "tests/platform/x11/ClipboardOwner.h"

#include <vector>

#include "tests/platform/x11/ServeXEvents.h"
// Xlib last: its macros must not reach the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace drav::test {

namespace {

// The property is written before the notification, because the requestor reads it as soon as it is
// notified. An unknown target still gets a reply, with property None, which means refused.
void answer(Display* display_, const std::map<std::string, std::string>& formats_,
            const XSelectionRequestEvent& request) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = request.property;
    char* name = XGetAtomName(display_, request.target);
    const std::string target = name;
    XFree(name);
    if (target == "TARGETS") {
        // Three fixed names come first, then one atom per entry of formats_: two formats give five
        // atoms.
        std::vector<Atom> atoms{XInternAtom(display_, "TARGETS", False),
                                XInternAtom(display_, "TIMESTAMP", False),
                                XInternAtom(display_, "PIXMAP", False)};
        for (const auto& [format, bytes] : formats_)
            atoms.push_back(XInternAtom(display_, format.c_str(), False));
        // Xlib takes format 32 data as an array of long-sized items, which Atom is, and counts
        // items rather than bytes.
        XChangeProperty(display_, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(atoms.data()),
                        static_cast<int>(atoms.size()));
    } else if (const auto found = formats_.find(target); found != formats_.end()) {
        // In format 8 the count is in bytes, so data with embedded zeros goes through whole.
        XChangeProperty(display_, request.requestor, request.property, request.target, 8,
                        PropModeReplace,
                        reinterpret_cast<const unsigned char*>(found->second.data()),
                        static_cast<int>(found->second.size()));
    } else {
        reply.property = None;
    }
    // With an event mask of 0 the event goes to the client that created the requestor's window,
    // whatever it has selected.
    XSendEvent(display_, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
    XFlush(display_);
}

}  // namespace

ClipboardOwner::ClipboardOwner(const std::string& displayName,
                               std::map<std::string, std::string> formats, bool silent)
    : formats_(std::move(formats)), silent_(silent) {
    display_ = XOpenDisplay(displayName.c_str());
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display_, XInternAtom(display_, "CLIPBOARD", False), window_, CurrentTime);
    XSync(display_, False);
    thread_ = std::thread([this] { serve(); });
}

ClipboardOwner::~ClipboardOwner() {
    // The thread sees the flag after its current poll, about 20 ms at most. The join must precede
    // XCloseDisplay, or the loop would use a closed connection.
    stop_ = true;
    thread_.join();
    XCloseDisplay(display_);
}

void ClipboardOwner::serve() {
    // When silent, requests are still taken off the queue but get no reply, so the requestor is
    // left to its own timeout.
    serveXEvents(display_, stop_, [this](XEvent& event) {
        if (event.type == SelectionRequest && !silent_)
            answer(display_, formats_, event.xselectionrequest);
    });
}

}  // namespace drav::test
