/*
 * Drives the tray icon and its menu. setupMenu() puts up the idle icon and the entries, and
 * observeState() then maps each recording state through iconFor() to an icon. Menu entries either
 * come back into a method here, which passes the call to the coordinator or to a callback given at
 * construction, or run the terminate callback directly.
 */
#include "app/MenuBarController.h"

#include "core/RecordingCoordinator.h"
#include "platform/Platform.h"
#include "platform/Subscription.h"

namespace drav {

using Icon = platform::StatusItem::Icon;
using Kind = AppState::RecordingState::Kind;

MenuBarController::MenuBarController(std::shared_ptr<platform::StatusItem> statusItem,
                                     std::shared_ptr<AppState> appState,
                                     std::shared_ptr<RecordingCoordinator> coordinator,
                                     std::function<void()> openMain,
                                     std::function<void()> checkForUpdates,
                                     std::function<void()> terminate)
    : statusItem_(std::move(statusItem)),
      appState_(std::move(appState)),
      coordinator_(std::move(coordinator)),
      openMain_(std::move(openMain)),
      checkForUpdates_(std::move(checkForUpdates)),
      terminate_(std::move(terminate)) {}

Icon MenuBarController::iconFor(const AppState::RecordingState& state) {
    switch (state.kind) {
    case Kind::idle:
        return Icon::trayIcon;
    case Kind::recording:
        return Icon::recording;
    case Kind::processing:
        return Icon::processing;
    case Kind::error:
        return Icon::error;
    }
    // Reached only by a value outside the enum; the switch has no default, so a compiler can warn
    // when a new kind is left out.
    return Icon::trayIcon;
}

void MenuBarController::setupMenu() {
    statusItem_->setIcon(Icon::trayIcon);
    // Weak, because the controller owns the status item and a menu holding the controller strongly
    // could keep both alive. The controller must already be owned by a shared_ptr, so this cannot
    // move into the constructor.
    const std::weak_ptr<MenuBarController> weak = weak_from_this();
    auto action = [weak](void (MenuBarController::*member)()) {
        return [weak, member] {
            if (auto self = weak.lock()) (self.get()->*member)();
        };
    };
    // Quitting gets the callback itself, so unlike the other entries it does not depend on the
    // controller being alive.
    statusItem_->setMenu({
        {"Запись (зажми горячую клавишу)", action(&MenuBarController::toggleRecording), ""},
        platform::MenuEntry::separator(),
        {"Открыть Tessik…", action(&MenuBarController::openMainWindow), ","},
        {"Проверить обновления…", action(&MenuBarController::checkForUpdatesAction), ""},
        platform::MenuEntry::separator(),
        {"Выйти из Tessik", terminate_, "q"},
    });
}

void MenuBarController::observeState() {
    // Each call adds another subscription, so one call is enough.
    cancellables_.push_back(platform::subscribeLater<AppState::RecordingState>(
        platform::mainQueue(), appState_->recordingState(), {.deliverCurrent = true},
        [weak = weak_from_this()](const AppState::RecordingState& state) {
            if (auto self = weak.lock()) self->statusItem_->setIcon(iconFor(state));
        }));
}

void MenuBarController::toggleRecording() { coordinator_->toggleRecording(); }

void MenuBarController::openMainWindow() {
    // Calling an empty std::function throws, so a missing callback makes the entry do nothing.
    if (openMain_) openMain_();
}

void MenuBarController::checkForUpdatesAction() {
    if (checkForUpdates_) checkForUpdates_();
}

}  // namespace drav
