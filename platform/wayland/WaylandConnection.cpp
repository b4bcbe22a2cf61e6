/*
 * Owns one compositor connection and the globals bound from it. The constructor connects and
 * collects the globals in one roundtrip; afterwards events arrive through dispatch(), called
 * directly or by the notifier that watch() sets up. Failures on an open connection meet in
 * noteBroken(), whose text in problem_ makes isAvailable() false for good, and the other calls
 * then return early.
 */
#include "platform/wayland/WaylandConnection.h"

#include <poll.h>
#include <wayland-client.h>

#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "virtual-keyboard-unstable-v1-client.h"
#include "wlr-data-control-unstable-v1-client.h"

namespace drav::platform {

void WaylandConnection::onGlobal(void* data, wl_registry* registry, std::uint32_t name,
                                 const char* interface, std::uint32_t) {
    auto* self = static_cast<WaylandConnection*>(data);
    const std::string_view kind(interface);
    // Version 1 of each global is all we speak. The first seat is the user's.
    if (kind == wl_seat_interface.name && !self->seat_) {
        self->seat_ =
            static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (kind == zwp_virtual_keyboard_manager_v1_interface.name && !self->keyboards_) {
        self->keyboards_ = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    } else if (kind == zwlr_data_control_manager_v1_interface.name && !self->dataControl_) {
        self->dataControl_ = static_cast<zwlr_data_control_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
    }
}

// libwayland calls through the listener's entries, so the slot needs a function even though a
// removed global changes nothing here.
void WaylandConnection::onGlobalRemoved(void*, wl_registry*, std::uint32_t) {}

WaylandConnection::WaylandConnection(const char* name) {
    display_ = wl_display_connect(name);
    if (!display_) {
        problem_ = std::string("no Wayland compositor answers: ") + std::strerror(errno);
        return;
    }
    // Static because libwayland keeps the pointer, not a copy.
    static const wl_registry_listener listener = {&WaylandConnection::onGlobal,
                                                  &WaylandConnection::onGlobalRemoved};
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &listener, this);
    // Waits until the globals have been announced, so the bound pointers are settled when the
    // constructor returns. A global the compositor lacks stays null and is no failure.
    if (wl_display_roundtrip(display_) < 0) noteBroken();
}

WaylandConnection::~WaylandConnection() {
    // The notifier watches the display's descriptor, so it goes before the disconnect closes it;
    // the proxies below go first for the same reason.
    notifier_.reset();
    if (!display_) return;
    if (dataControl_) zwlr_data_control_manager_v1_destroy(dataControl_);
    if (keyboards_) zwp_virtual_keyboard_manager_v1_destroy(keyboards_);
    if (seat_) wl_seat_destroy(seat_);
    if (registry_) wl_registry_destroy(registry_);
    wl_display_flush(display_);
    wl_display_disconnect(display_);
}

bool WaylandConnection::isAvailable() const {
    return display_ && problem_.empty();
}

void WaylandConnection::noteBroken() {
    // The first problem is kept, since later failures tend to follow from it.
    if (problem_.empty())
        problem_ = std::string("the Wayland connection broke: ") +
                   std::strerror(wl_display_get_error(display_));
    // This may run inside the notifier's own signal: it goes once the loop is back.
    if (notifier_) {
        // A broken socket can stay readable, so the notifier is silenced at once and not only when
        // it is deleted.
        notifier_->setEnabled(false);
        notifier_.release()->deleteLater();
    }
}

bool WaylandConnection::flush() {
    if (!isAvailable()) return false;
    // A full socket (EAGAIN) keeps the rest queued for the next flush; only errors break it.
    if (wl_display_flush(display_) < 0 && errno != EAGAIN) noteBroken();
    return isAvailable();
}

bool WaylandConnection::dispatch(std::chrono::milliseconds wait) {
    if (!isAvailable()) return false;
    // Reading can be prepared only while the event queue is empty, so queued events are handled
    // first.
    while (wl_display_prepare_read(display_) != 0) {
        if (wl_display_dispatch_pending(display_) < 0) {
            noteBroken();
            return false;
        }
    }
    // Requests go out before the wait; otherwise the compositor could not answer what it has not
    // received.
    flush();
    pollfd fd{wl_display_get_fd(display_), POLLIN, 0};
    const int ready = poll(&fd, 1, static_cast<int>(wait.count()));
    // Input is tested before hang-up, so events sent just before a disconnect are still read.
    if (ready > 0 && (fd.revents & POLLIN)) {
        if (wl_display_read_events(display_) < 0) {
            noteBroken();
            return false;
        }
    } else {
        // A prepared read must be either carried out or cancelled, on a timeout too; left open, it
        // would block other readers.
        wl_display_cancel_read(display_);
        if (ready > 0 && (fd.revents & (POLLERR | POLLHUP))) {
            noteBroken();
            return false;
        }
    }
    // Reading only queued the events; their handlers run here.
    if (wl_display_dispatch_pending(display_) < 0) noteBroken();
    return isAvailable();
}

bool WaylandConnection::roundtrip() {
    if (!isAvailable()) return false;
    if (wl_display_roundtrip(display_) < 0) noteBroken();
    return isAvailable();
}

bool WaylandConnection::dispatchPending() {
    if (!isAvailable()) return false;
    // Covers events already in the queue, for which the socket no longer turns readable.
    if (wl_display_dispatch_pending(display_) < 0) noteBroken();
    return isAvailable();
}

void WaylandConnection::watch() {
    // A second call keeps the existing notifier, and a broken connection gets no new one.
    if (!isAvailable() || notifier_) return;
    notifier_ =
        std::make_unique<QSocketNotifier>(wl_display_get_fd(display_), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { dispatch(); });
}

}  // namespace drav::platform
