/*
 * Builds the onboarding window on demand, places it, gives it its shortcuts and then presents it,
 * on the first show and later ones alike.
 */
#include "app/WelcomeWindowController.h"

#include <QGuiApplication>
#include <QScreen>

#include "app/TaskbarPresence.h"
#include "app/WindowPlacement.h"
#include "app/WindowShortcuts.h"
#include "hud/HudPanel.h"
#include "ui/onboarding/WelcomeView.h"
#include "ui/onboarding/WelcomeWindow.h"

namespace drav {

WelcomeWindowController::WelcomeWindowController(std::weak_ptr<AppState> appState,
                                                 TaskbarPresence& presence,
                                                 platform::Menu shortcuts)
    : appState_(std::move(appState)), presence_(presence), shortcuts_(std::move(shortcuts)) {}

// Defined here, where WelcomeWindow is a complete type, because unique_ptr needs that to delete
// it.
WelcomeWindowController::~WelcomeWindowController() = default;

void WelcomeWindowController::show() {
    if (!window_) {
        const auto appState = appState_.lock();
        // Nothing is kept on this path, so a later show() tries again.
        if (!appState) return;
        // The window only hides when the wizard finishes: the same one comes back next time.
        window_ = std::make_unique<WelcomeWindow>(appState, [this] { closeWindow(); });
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            // Preferred and minimum size are the same, so the window gets less than the view's
            // size just when the room is smaller.
            const QSize size(WelcomeView::width, WelcomeView::height);
            window_->place(
                placeWindow(windowRoom(screen->availableGeometry(), hudBandHeight()), size, size)
                    .frame);
        }
        installWindowShortcuts(*window_, shortcuts_);
    }
    presence_.present(*window_);
}

void WelcomeWindowController::closeWindow() {
    if (window_) window_->close();
}

QWidget* WelcomeWindowController::window() const {
    return window_.get();
}

}  // namespace drav
