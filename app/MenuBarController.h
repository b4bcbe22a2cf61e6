#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "base/Signal.h"
#include "core/AppState.h"
#include "platform/StatusItem.h"

namespace drav {

class RecordingCoordinator;

// The tray icon and its short menu: the icon follows the recording state.
class MenuBarController : public std::enable_shared_from_this<MenuBarController> {
public:
    MenuBarController(std::shared_ptr<platform::StatusItem> statusItem,
                      std::shared_ptr<AppState> appState,
                      std::shared_ptr<RecordingCoordinator> coordinator,
                      std::function<void()> openMain, std::function<void()> checkForUpdates,
                      std::function<void()> terminate);

    // Sets the idle icon and the menu.
    void setupMenu();
    // Follows the recording state (its current value too), each on a later main-queue turn.
    void observeState();
    static platform::StatusItem::Icon iconFor(const AppState::RecordingState& state);

    void toggleRecording();
    void openMainWindow();
    void checkForUpdatesAction();

private:
    std::shared_ptr<platform::StatusItem> statusItem_;
    std::shared_ptr<AppState> appState_;
    std::shared_ptr<RecordingCoordinator> coordinator_;
    std::function<void()> openMain_;
    std::function<void()> checkForUpdates_;
    std::function<void()> terminate_;
    std::vector<platform::Connection> cancellables_;
};

}  // namespace drav
