/*
 * Passes an event through the registered callbacks one after another, feeding each the result of
 * the one before. The list sits behind a shared pointer so that connections can refer to it
 * weakly.
 */
#include "platform/fake/FakeLocalEvents.h"

#include "platform/NotificationCenter.h"
#include "platform/Platform.h"

namespace drav::platform {

FakeLocalEvents::FakeLocalEvents() : monitors_(std::make_shared<Monitors>()) {}

Connection FakeLocalEvents::addMonitor(Mode mode, Callback callback) {
    const auto id = monitors_->nextId++;
    monitors_->entries.push_back({id, mode, std::make_shared<Callback>(std::move(callback))});
    // The weak pointer lets a Connection outlive this object: the removal then finds no list and
    // does nothing.
    return Connection([weak = std::weak_ptr<Monitors>(monitors_), id] {
        if (const auto monitors = weak.lock())
            std::erase_if(monitors->entries, [id](const Entry& entry) { return entry.id == id; });
    });
}

std::optional<LocalEvent> FakeLocalEvents::send(const LocalEvent& event) {
    std::optional<LocalEvent> current = event;
    // A callback may add or remove monitors, so the loop runs over a copy; one removed midway is
    // still called for this event.
    const auto snapshot = monitors_->entries;
    for (const auto& entry : snapshot) {
        if (entry.mode == Mode::menuTracking && !menuOpen_) continue;
        current = (*entry.callback)(*current);
        if (!current) return std::nullopt;
    }
    return current;
}

void FakeLocalEvents::openMenu() {
    menuOpen_ = true;
    notificationCenter().post(menuDidBeginTrackingNotification);
}

void FakeLocalEvents::closeMenu() {
    menuOpen_ = false;
    notificationCenter().post(menuDidEndTrackingNotification);
}

std::size_t FakeLocalEvents::monitorCount() const {
    return monitors_->entries.size();
}

}  // namespace drav::platform
