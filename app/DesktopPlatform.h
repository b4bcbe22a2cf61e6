#pragma once

#include <memory>

#include "platform/Platform.h"

namespace drav::platform {
class QtMainQueue;
class X11Session;
}  // namespace drav::platform

namespace drav {

// The real platform of the desktop program, installed for its lifetime. Made after QApplication:
// the main queue runs on the Qt loop, and the X11 session connects after Qt, whose connection
// replaces Xlib's error handlers (ours must be the ones left). Torn down in reverse.
class DesktopPlatform {
public:
    DesktopPlatform();
    ~DesktopPlatform();
    DesktopPlatform(const DesktopPlatform&) = delete;
    DesktopPlatform& operator=(const DesktopPlatform&) = delete;

    platform::QtMainQueue& mainQueue() { return *queue_; }
    const std::shared_ptr<platform::X11Session>& session() const { return session_; }

private:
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
    std::unique_ptr<Installed> installed_;
};

}  // namespace drav
