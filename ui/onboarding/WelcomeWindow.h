#pragma once

#include <QWidget>
#include <functional>
#include <memory>

namespace drav {

class AppState;
class WelcomeView;

// The onboarding window: "Welcome to Dravik", a title and a close button only, the wizard's
// fixed 600 × 580 content, a dark palette. Closing only hides it, so the next show brings back
// the same wizard at the same step.
class WelcomeWindow : public QWidget {
public:
    // `onClose` runs when the wizard finishes; the owner hides the window there.
    WelcomeWindow(std::shared_ptr<AppState> appState, std::function<void()> onClose);

    WelcomeView* view() const { return view_; }
    // Centres the window on its screen's available area.
    void centreOnScreen();
    // Shows the window, raises it and asks for the focus (a window manager may refuse).
    void showAndActivate();

private:
    WelcomeView* view_;
};

}  // namespace drav
