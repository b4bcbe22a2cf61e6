#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/LocalEvents.h"

namespace drav::platform {

// The program's own event stream, driven by tests: an event passes the monitors of its mode in
// the order they were added, and each may swallow or replace it.
class FakeLocalEvents : public LocalEvents {
public:
    FakeLocalEvents();

    Connection addMonitor(Mode mode, Callback callback) override;

    // Opens or closes a menu of ours, as the user would: the menu-tracking notification goes out
    // on the installed platform's notification center, and until the menu closes the events sent
    // also reach menuTracking monitors.
    void openMenu();
    void closeMenu();
    bool isMenuOpen() const { return menuOpen_; }
    // What the window or menu would receive; none when a monitor swallowed the event.
    std::optional<LocalEvent> send(const LocalEvent& event);
    std::size_t monitorCount() const;

private:
    struct Entry {
        std::uint64_t id;
        Mode mode;
        std::shared_ptr<Callback> callback;
    };
    struct Monitors {
        std::uint64_t nextId = 0;
        std::vector<Entry> entries;
    };

    std::shared_ptr<Monitors> monitors_;
    bool menuOpen_ = false;
};

}  // namespace drav::platform
