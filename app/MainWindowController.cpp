#include "app/MainWindowController.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include "app/TaskbarPresence.h"
#include "app/WindowShortcuts.h"
#include "ui/main/MainViewWidget.h"

namespace drav {

MainWindowController::MainWindowController(std::weak_ptr<AppState> appState,
                                           MainWindowHost* host, const TaskbarPresence& presence,
                                           platform::Menu shortcuts)
    : appState_(std::move(appState)),
      host_(host),
      presence_(presence),
      shortcuts_(std::move(shortcuts)) {}

MainWindowController::~MainWindowController() = default;

void MainWindowController::show() {
    if (!window_) {
        const auto appState = appState_.lock();
        if (!appState) return;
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
        auto* layout = new QVBoxLayout(window_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new MainViewWidget(*appState, host_, window_.get()));
        installWindowShortcuts(*window_, shortcuts_);
    }
    presence_.present(*window_);
}

}  // namespace drav
