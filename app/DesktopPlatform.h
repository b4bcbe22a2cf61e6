#pragma once

#include <memory>
#include <string>

#include "platform/Platform.h"

namespace drav::platform {
class QtMainQueue;
class WaylandConnection;
class WaylandRoutes;
class X11Session;
}  // namespace drav::platform

namespace drav {

// The real platform of the desktop program, installed for its lifetime. Made after QApplication:
// the main queue runs on the Qt loop, and the X11 session connects after Qt, whose connection
// replaces Xlib's error handlers (ours must be the ones left). Torn down in reverse. In a Wayland
// session (WAYLAND_DISPLAY set) the windows stay on XWayland, and the hotkey, the paste keystroke
// and the clipboard take the Wayland backend's routes.
class DesktopPlatform {
public:
    DesktopPlatform();
    ~DesktopPlatform();
    DesktopPlatform(const DesktopPlatform&) = delete;
    DesktopPlatform& operator=(const DesktopPlatform&) = delete;

    platform::QtMainQueue& mainQueue() { return *queue_; }
    const std::shared_ptr<platform::X11Session>& session() const { return session_; }
    // A message of another start that is for the platform (a compositor binding's key); false
    // when it is not.
    bool takeInstanceMessage(const std::string& message);

private:
    void installWaylandRoutes(const std::shared_ptr<platform::WaylandConnection>& connection);

    // Uninstalls the platform once every service below is gone.
    struct Uninstall {
        ~Uninstall() { platform::Platform::install(nullptr); }
    };
    // Resets the singletons first, while every service still exists.
    struct Installed {
        explicit Installed(platform::Platform* platform) { platform::Platform::install(platform); }
        ~Installed() { platform::Platform::resetSingletons(); }
    };

    std::shared_ptr<platform::QtMainQueue> queue_;
    std::shared_ptr<platform::X11Session> session_;
    Uninstall uninstall_;
    platform::Platform platform_;
    std::shared_ptr<platform::WaylandRoutes> wayland_;
    std::unique_ptr<Installed> installed_;
};

}  // namespace drav
