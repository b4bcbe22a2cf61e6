#pragma once

#include <QDBusConnection>
#include <functional>
#include <memory>

class QDBusServiceWatcher;

namespace drav::platform {

// Watches the portal front-end's bus name. A front-end that restarts (an update, a crash) takes
// every session with it and sends no Closed signal for them: `gone` runs when its owner leaves
// the bus, `back` when a new one takes the name; on the thread that made the watch.
class PortalPresence {
public:
    PortalPresence(QDBusConnection connection, std::function<void()> gone,
                   std::function<void()> back);
    ~PortalPresence();
    PortalPresence(const PortalPresence&) = delete;
    PortalPresence& operator=(const PortalPresence&) = delete;

private:
    std::unique_ptr<QDBusServiceWatcher> watcher_;
};

}  // namespace drav::platform
