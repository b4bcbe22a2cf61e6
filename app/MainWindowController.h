#pragma once

#include <memory>

#include "platform/Menu.h"

class QWidget;

namespace drav {
namespace platform {
class WindowCoverWatch;
}

class AppState;
class MainWindowHost;
class TaskbarPresence;

// Owns the main window: made on the first show and kept for the run (closing only hides it).
// "Dravik", 1240×820, at least 1100×700 (both within the screen's room above the HUD, the view
// scrolling where that is smaller than it needs), centred on its first show only.
class MainWindowController {
public:
    // `host` (the delegate, may be null) outlives the controller.
    MainWindowController(std::weak_ptr<AppState> appState, MainWindowHost* host,
                         TaskbarPresence& presence, platform::Menu shortcuts);
    ~MainWindowController();
    MainWindowController(const MainWindowController&) = delete;
    MainWindowController& operator=(const MainWindowController&) = delete;

    // Makes the window when needed (not without the app state), then shows it in front.
    void show();
    // None until the first show.
    QWidget* window() const { return window_.get(); }

private:
    std::weak_ptr<AppState> appState_;
    MainWindowHost* host_;
    TaskbarPresence& presence_;
    platform::Menu shortcuts_;
    std::unique_ptr<QWidget> window_;
    std::unique_ptr<platform::WindowCoverWatch> coverWatch_;
};

}  // namespace drav
