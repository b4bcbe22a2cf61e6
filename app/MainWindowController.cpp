#include "app/MainWindowController.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "app/TaskbarPresence.h"
#include "app/WindowShortcuts.h"

namespace drav {

MainWindowController::MainWindowController(std::weak_ptr<AppState> appState,
                                           const TaskbarPresence& presence,
                                           platform::Menu shortcuts)
    : appState_(std::move(appState)), presence_(presence), shortcuts_(std::move(shortcuts)) {}

MainWindowController::~MainWindowController() = default;

void MainWindowController::show() {
    if (!window_) {
        if (appState_.expired()) return;
        window_ = std::make_unique<QWidget>();
        window_->setObjectName("mainWindow");
        window_->setWindowTitle("Dravik");
        window_->resize(1240, 820);
        window_->setMinimumSize(1100, 700);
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
