#pragma once

#include <QWidget>
#include <functional>
#include <memory>

namespace drav {

class AppState;
class WelcomeView;

// The onboarding window: "Welcome to Dravik", a title and a close button only (no minimise or
// maximise button where the window manager obeys the hints), the wizard's fixed 620 × 580
// content, a dark palette. Closing only hides it, so the next show brings back the same wizard at
// the same step.
class WelcomeWindow : public QWidget {
public:
    // `onClose` runs when the wizard finishes; the owner hides the window there.
    WelcomeWindow(std::shared_ptr<AppState> appState, std::function<void()> onClose);

    WelcomeView* view() const { return view_; }
    // Puts the window at `frame`, its fixed size from now on: smaller than the wizard on a small
    // screen, where the step scrolls above the footer.
    void place(const QRect& frame);

private:
    WelcomeView* view_;
};

}  // namespace drav
