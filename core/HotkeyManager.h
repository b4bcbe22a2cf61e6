#pragma once

#include <memory>

#include "core/FunctionKeyMonitor.h"
#include "core/HotkeyReceiver.h"
#include "base/Liveness.h"
#include "base/Signal.h"

namespace drav {

class SettingsStore;

// Turns the record hotkey into the coordinator's key down and key up. In Fn mode
// (SettingsStore::useFnHotkey) the Fn monitor runs; in custom mode it is stopped and the
// combination recorded under tessikRecordAlternative acts instead. The combination stays
// registered in both modes; its handlers do nothing in Fn mode. The mode is read from the
// settings at each use and applied again on every "TessikHotkeyModeChanged". Main thread only.
class HotkeyManager {
public:
    // Installs nothing yet.
    HotkeyManager(std::shared_ptr<HotkeyReceiver> coordinator,
                  std::weak_ptr<SettingsStore> settings);
    HotkeyManager(const HotkeyManager&) = delete;
    HotkeyManager& operator=(const HotkeyManager&) = delete;

    // Applies the mode, attaches the custom-combination handlers once and follows mode changes.
    // Called once, at launch.
    void start();
    // Starts or stops the Fn monitor according to useFnHotkey and logs the mode.
    void applyMode();

    FunctionKeyMonitor& fnMonitor() { return fnMonitor_; }
    bool alternativeWired() const { return alternativeWired_; }

private:
    void wireAlternative();
    void handleAlternative(bool down);

    const std::shared_ptr<HotkeyReceiver> coordinator_;
    std::weak_ptr<SettingsStore> settings_;
    FunctionKeyMonitor fnMonitor_;
    bool alternativeWired_ = false;
    platform::Connection modeObserver_;
    // Closures that outlive a call (Fn closures, custom handlers, the observer's task) do nothing
    // once the manager is gone.
    platform::Liveness liveness_;
};

}  // namespace drav
