#include "core/HotkeyManager.h"

#include "core/SettingsStore.h"
#include "base/Log.h"
#include "base/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/Platform.h"
#include "shortcuts/Handlers.h"
#include "shortcuts/Name.h"

namespace drav {

HotkeyManager::HotkeyManager(std::shared_ptr<HotkeyReceiver> coordinator,
                             std::weak_ptr<SettingsStore> settings)
    : coordinator_(std::move(coordinator)), settings_(std::move(settings)) {}

void HotkeyManager::start() {
    applyMode();
    if (!alternativeWired_) wireAlternative();
    // The notification carries nothing we read: the mode comes from the settings again, one
    // main-queue turn later, never inside the setter that posted it.
    modeObserver_ = platform::notificationCenter().addObserver(
        "TessikHotkeyModeChanged",
        liveness_.guard([this](const platform::NotificationCenter::Notification&) {
            platform::mainQueue().post(liveness_.guard([this] { applyMode(); }));
        }));
}

void HotkeyManager::applyMode() {
    const auto settings = settings_.lock();
    if (settings && !settings->useFnHotkey().get()) {
        if (fnMonitor_.enabled()) fnMonitor_.stop();
        platform::log().info("Hotkey mode: custom (GlobalShortcuts)");
        return;
    }
    // Fn mode, also when the settings are gone.
    fnMonitor_.onKeyDown = liveness_.guard([this] { coordinator_->handleFnKeyDown(); });
    fnMonitor_.onChord = liveness_.guard([this] { coordinator_->handleFnChord(); });
    fnMonitor_.onKeyUp = liveness_.guard([this] { coordinator_->handleKeyUp(); });
    if (!fnMonitor_.enabled()) fnMonitor_.start();
    platform::log().info("Hotkey mode: FN");
}

void HotkeyManager::wireAlternative() {
    // Attached once for the run, also with nothing recorded yet: a combination recorded later
    // is registered when it is stored and reaches these same handlers.
    const auto& name = GlobalShortcuts::tessikRecordAlternative();
    GlobalShortcuts::onKeyDown(name, liveness_.guard([this] { handleAlternative(true); }));
    GlobalShortcuts::onKeyUp(name, liveness_.guard([this] { handleAlternative(false); }));
    alternativeWired_ = true;
}

void HotkeyManager::handleAlternative(bool down) {
    const auto settings = settings_.lock();
    if (!settings || settings->useFnHotkey().get()) return;  // inert in Fn mode
    if (down)
        coordinator_->handleKeyDown();
    else
        coordinator_->handleKeyUp();
}

}  // namespace drav
