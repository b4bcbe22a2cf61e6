/*
 * Fetches the clipboard of another program by playing the requestor's side of the X selection
 * protocol. Both public calls go through run, which does the whole exchange inside one session
 * request: it creates a private window, asks the owner to write the converted data to a property
 * there, waits for the answer and collects it. One deadline covers these waits, and the thread
 * that calls is blocked meanwhile. X errors surface only after the request, when they can still
 * turn a good outcome into a failed one.
 */
#include "platform/x11/X11SelectionReader.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <climits>

#include "platform/x11/X11Session.h"

namespace drav::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Waits for an event of `type` on `window` until the deadline; false when it did not come.
bool waitForEvent(Display* display, Window window, int type, Clock::time_point deadline,
                  XEvent& event) {
    for (;;) {
        // The queue is looked at before the clock, so an event that has already arrived counts
        // even after the deadline. When nothing matches, this call also flushes our pending
        // requests, which must go out before the poll.
        if (XCheckTypedWindowEvent(display, window, type, &event)) return true;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // The cast drops fractions, so less than a millisecond left counts as expired.
        if (left.count() <= 0) return false;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        // The result is not needed: after a time-out, a signal or unrelated traffic, the loop
        // checks the queue and the deadline again.
        poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
    }
}

// `read` tells a failed call from a property that is merely empty or absent.
struct Property {
    bool read = false;
    Atom type = None;
    int format = 0;
    std::string bytes;
};

// Reads and deletes the whole property; format-32 items are longs in Xlib's memory.
Property takeProperty(Display* display, Window window, Atom property) {
    Property result;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, LONG_MAX / 4, True, AnyPropertyType,
                           &result.type, &result.format, &items, &after, &data) != Success)
        return result;
    result.read = true;
    if (data) {
        // On a 64-bit system a long takes 8 bytes, so three format-32 items fill 24 bytes, not 12.
        // Format 8 gives a unit of 1, and the format 0 of an absent property gives no bytes.
        const std::size_t unit = result.format == 32 ? sizeof(long) : result.format / 8;
        result.bytes.assign(reinterpret_cast<const char*>(data), items * unit);
        XFree(data);
    }
    return result;
}

// Discards what is still queued for a window that is done with, such as the PropertyNotify events
// that our own deletions cause.
void drain(Display* display, Window window) {
    XEvent event;
    while (XCheckTypedWindowEvent(display, window, PropertyNotify, &event) ||
           XCheckTypedWindowEvent(display, window, SelectionNotify, &event)) {
    }
}

}  // namespace

X11SelectionReader::X11SelectionReader(std::shared_ptr<X11Session> session)
    : session_(std::move(session)) {}

// A null session counts as unavailable; run relies on this check before it uses the pointer.
bool X11SelectionReader::isAvailable() const { return session_ && session_->isAvailable(); }

X11SelectionReader::Reply X11SelectionReader::targets(std::chrono::milliseconds timeout) {
    return run("TARGETS", timeout);
}

X11SelectionReader::Reply X11SelectionReader::convert(const std::string& target,
                                                      std::chrono::milliseconds timeout) {
    return run(target, timeout);
}

X11SelectionReader::Reply X11SelectionReader::run(const std::string& target,
                                                  std::chrono::milliseconds timeout) {
    Reply reply;
    if (!isAvailable()) return reply;
    // Fixed before the request starts, so time spent waiting for the session's lock is used up
    // too, and a later chunk gets only what is left.
    const auto deadline = Clock::now() + timeout;
    const bool wantTargets = target == "TARGETS";
    const XStatus status = session_->request([&](Display* display) {
        const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
        // Asked first because a conversion without an owner would be answered like a refusal.
        // Nothing has been created yet, so returning here leaves nothing to clean up.
        if (XGetSelectionOwner(display, clipboard) == None) {
            reply.outcome = Outcome::noOwner;
            return;
        }
        const Atom targetAtom = XInternAtom(display, target.c_str(), False);
        const Atom property = XInternAtom(display, "DRAV_SELECTION", False);
        const Atom incr = XInternAtom(display, "INCR", False);
        // A new window for each call, never mapped: a late answer to an earlier conversion is
        // addressed to another window and cannot be taken for this one.
        const Window window =
            XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        // Must come before the conversion, or property changes made by a quick owner would go
        // unreported.
        XSelectInput(display, window, PropertyChangeMask);
        XConvertSelection(display, clipboard, targetAtom, property, window, CurrentTime);
        XFlush(display);

        XEvent event;
        if (!waitForEvent(display, window, SelectionNotify, deadline, event)) {
            reply.outcome = Outcome::timedOut;
        } else if (event.xselection.property == None) {
            reply.outcome = Outcome::refused;
        } else {
            Property first = takeProperty(display, window, property);
            if (!first.read) {
                reply.outcome = Outcome::failed;
            } else if (first.type == incr) {
                // The owner sends chunks, each after we delete the previous; empty ends it.
                reply.outcome = Outcome::ok;
                for (;;) {
                    if (!waitForEvent(display, window, PropertyNotify, deadline, event)) {
                        reply.outcome = Outcome::timedOut;
                        break;
                    }
                    if (event.xproperty.atom != property || event.xproperty.state != PropertyNewValue)
                        continue;
                    Property chunk = takeProperty(display, window, property);
                    if (!chunk.read) {
                        reply.outcome = Outcome::failed;
                        break;
                    }
                    if (chunk.bytes.empty()) break;
                    // Tested before appending, so the collected data never exceeds maxBytes.
                    if (reply.data.size() + chunk.bytes.size() > maxBytes) {
                        reply.outcome = Outcome::refused;
                        break;
                    }
                    reply.data += chunk.bytes;
                }
            } else if (wantTargets) {
                reply.outcome = Outcome::ok;
                const auto* atoms = reinterpret_cast<const long*>(first.bytes.data());
                // With 8-byte longs, 24 bytes list three atoms. A list in another format counts as
                // empty, and the outcome stays ok.
                const std::size_t count = first.format == 32 ? first.bytes.size() / sizeof(long) : 0;
                for (std::size_t i = 0; i < count; ++i) {
                    char* name = XGetAtomName(display, static_cast<Atom>(atoms[i]));
                    if (!name) continue;
                    reply.targets.emplace_back(name);
                    XFree(name);
                }
            } else if (first.bytes.size() > maxBytes) {
                reply.outcome = Outcome::refused;
            } else {
                reply.outcome = Outcome::ok;
                reply.data = std::move(first.bytes);
            }
        }
        // Reached after failures and time-outs as well, so no window outlives its conversion.
        XDestroyWindow(display, window);
        drain(display, window);
    });
    // Only ok is downgraded; noOwner, refused and timedOut say more than a general failure and are
    // kept.
    if (!status.ok() && reply.outcome == Outcome::ok) reply.outcome = Outcome::failed;
    // A transfer that broke off midway has already collected chunks, and these must not pass for
    // the whole content.
    if (reply.outcome != Outcome::ok) reply.data.clear();
    return reply;
}

}  // namespace drav::platform
