#pragma once

#include <memory>

#include "platform/Menu.h"

class QWidget;

namespace drav {

class AppState;
class TaskbarPresence;
class WelcomeWindow;

// Owns the onboarding window: made once on the first show (not without the app state), reused
// afterwards; closing or finishing only hides it.
class WelcomeWindowController {
public:
    WelcomeWindowController(std::weak_ptr<AppState> appState, TaskbarPresence& presence,
                            platform::Menu shortcuts);
    ~WelcomeWindowController();
    WelcomeWindowController(const WelcomeWindowController&) = delete;
    WelcomeWindowController& operator=(const WelcomeWindowController&) = delete;

    // Builds the window when needed, then raises and activates it.
    void show();
    void closeWindow();
    QWidget* window() const;

private:
    std::weak_ptr<AppState> appState_;
    TaskbarPresence& presence_;
    platform::Menu shortcuts_;
    std::unique_ptr<WelcomeWindow> window_;
};

}  // namespace drav
