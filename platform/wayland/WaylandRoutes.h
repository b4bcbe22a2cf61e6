#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Liveness.h"
#include "base/Signal.h"
#include "platform/InputRoutes.h"
#include "platform/wayland/HotkeyRoutes.h"
#include "platform/wayland/PasteRoutes.h"

namespace drav::platform {

class CompositorBindingHoldSource;
class HoldHotKeyCenter;
class HoldKeyMonitor;
class MainQueue;
class UserDefaults;
class WaylandConnection;

// The key the user holds for the hotkey: the Fn stand-in, or their stored combination (macOS
// key code and Carbon modifier bits).
struct HotkeyKey {
    bool fnMode = true;
    std::optional<std::uint32_t> macKeyCode;
    std::uint32_t carbonModifiers = 0;
};

// How the routes that talk to the desktop (the portals) or read the key devices are made. Any
// of them may be missing; the chains then skip that route.
struct DesktopRouteFactory {
    // The GlobalShortcuts portal bound to a stored combination.
    std::function<std::shared_ptr<HoldSource>(const HotkeyKey&)> portalShortcut;
    // The key devices, watching the key (a lone modifier included).
    std::function<std::shared_ptr<HoldSource>(const HotkeyKey&)> keyDevices;
    // Whether this user may read them; `why` says what is missing.
    std::function<bool(std::string* why)> mayReadKeyDevices;
    PasteRoutes::RemoteDesktopFactory remoteDesktop;
};

// The routes of this build, for the running program.
DesktopRouteFactory desktopRouteFactory(MainQueue& queue, UserDefaults& defaults);

// The hotkey and paste routes of a Wayland session, chosen at start and again whenever the
// hotkey's mode, the stored combination or the key-devices switch changes, and the texts that
// tell the user about them. Main thread only.
class WaylandRoutes : public InputRoutes {
public:
    // The user-defaults key of the key-devices switch (off unless turned on).
    static constexpr const char* keyDevicesKey = "wayland_key_devices";

    // What the settings show for a state of the routes.
    struct Situation {
        HotkeyRoutes::Kind hotkey = HotkeyRoutes::Kind::none;
        PasteRoutes::Kind paste = PasteRoutes::Kind::none;
        bool pasteAwaitsConsent = false;  // the desktop's dialog about the portal is open
        bool pasteUnanswered = false;     // the desktop let the portal request go unanswered
        bool fnMode = true;
        bool hasShortcut = false;
        std::vector<std::string> compositorLines;
        bool keyDevicesEnabled = false;
        std::string keyDevicesProblem;
    };
    static Status describe(const Situation& situation);

    WaylandRoutes(std::shared_ptr<WaylandConnection> connection, DesktopRouteFactory factory,
                  std::filesystem::path program, bool wlroots);
    ~WaylandRoutes() override;

    // Chooses the routes and follows the settings from now on.
    void start();

    const std::shared_ptr<HoldKeyMonitor>& keyMonitor() const { return keyMonitor_; }
    const std::shared_ptr<HoldHotKeyCenter>& hotKeyCenter() const { return hotKeyCenter_; }
    const std::shared_ptr<PasteRoutes>& paste() const { return paste_; }

    // A message from the instance channel; false when it is not for the hotkey.
    bool takeInstanceMessage(const std::string& message);

    Status status() const override;
    void setKeyDevicesEnabled(bool enabled) override;

private:
    HotkeyKey currentKey() const;
    std::vector<std::string> compositorLines(const HotkeyKey& key) const;
    bool keyDevicesEnabled() const;
    void chooseHotkeyRoute();
    void checkKeyDevices();
    void logCompositorLines();

    std::shared_ptr<WaylandConnection> connection_;
    DesktopRouteFactory factory_;
    std::filesystem::path program_;
    bool wlroots_;
    std::shared_ptr<HoldKeyMonitor> keyMonitor_;
    std::shared_ptr<HoldHotKeyCenter> hotKeyCenter_;
    std::shared_ptr<CompositorBindingHoldSource> bindings_;
    std::unique_ptr<HotkeyRoutes> hotkey_;
    std::shared_ptr<PasteRoutes> paste_;
    std::vector<Connection> observers_;
    std::string loggedLines_;
    std::string keyDevicesProblem_;  // the last answer of mayReadKeyDevices
    Liveness liveness_;
};

}  // namespace drav::platform
