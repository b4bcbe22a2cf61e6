#pragma once

#include <memory>

#include "platform/Menu.h"

class QWidget;

namespace drav {

class AppState;
class TaskbarPresence;

// Owns the onboarding window: made once on the first show, reused afterwards. Its steps come
// with the onboarding's own views.
class WelcomeWindowController {
public:
    WelcomeWindowController(std::weak_ptr<AppState> appState, const TaskbarPresence& presence,
                            platform::Menu shortcuts);
    ~WelcomeWindowController();
    WelcomeWindowController(const WelcomeWindowController&) = delete;
    WelcomeWindowController& operator=(const WelcomeWindowController&) = delete;

    void show();
    QWidget* window() const { return window_.get(); }

private:
    std::weak_ptr<AppState> appState_;
    const TaskbarPresence& presence_;
    platform::Menu shortcuts_;
    std::unique_ptr<QWidget> window_;
};

}  // namespace drav
