#pragma once

#include <memory>

#include "platform/Workspace.h"

namespace drav::platform {

class X11Session;

// The front application is the WM_CLASS class of the active window (the window manager's
// _NET_ACTIVE_WINDOW, or the input focus where no window manager says): a program's name, never
// a window title, which may hold the user's text.
class X11Workspace : public Workspace {
public:
    explicit X11Workspace(std::shared_ptr<X11Session> session);
    std::optional<std::string> frontmostApplicationName() const override;
    // Runs xdg-open with the URL as its one argument; its non-zero exit status is the failure.
    bool openURL(std::string_view url, std::function<void()> onFailed = {}) override;

private:
    std::shared_ptr<X11Session> session_;
};

}  // namespace drav::platform
