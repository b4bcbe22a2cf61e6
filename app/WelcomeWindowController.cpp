#include "app/WelcomeWindowController.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "app/TaskbarPresence.h"
#include "app/WindowShortcuts.h"

namespace drav {

WelcomeWindowController::WelcomeWindowController(std::weak_ptr<AppState> appState,
                                                 const TaskbarPresence& presence,
                                                 platform::Menu shortcuts)
    : appState_(std::move(appState)), presence_(presence), shortcuts_(std::move(shortcuts)) {}

WelcomeWindowController::~WelcomeWindowController() = default;

void WelcomeWindowController::show() {
    if (!window_) {
        window_ = std::make_unique<QWidget>();
        window_->setObjectName("welcomeWindow");
        window_->setWindowTitle("Dravik");
        window_->resize(760, 560);
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame(QPoint(0, 0), window_->size());
            frame.moveCenter(screen->availableGeometry().center());
            window_->move(frame.topLeft());
        }
        installWindowShortcuts(*window_, shortcuts_);
    }
    presence_.present(*window_);
}

}  // namespace drav
