#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/HotKeyCenter.h"
#include "platform/MenuItem.h"
#include "base/Signal.h"
#include "shortcuts/LocalEventMonitor.h"
#include "shortcuts/Name.h"
#include "shortcuts/Shortcut.h"

// The layer's process-wide state, shared by its source files only. Made empty on first use,
// touched on the main thread only, and emptied by Platform::resetSingletons between tests.
namespace drav::GlobalShortcuts::detail {

using Action = std::function<void()>;
using KeyCallback = std::function<void(const Shortcut&)>;

struct HotKey {
    Shortcut shortcut;
    std::int64_t carbonHotKeyId;
    platform::HotKeyCenter::HotKeyRef carbonHotKey = 0;  // 0 while withdrawn
    KeyCallback onKeyDown;
    KeyCallback onKeyUp;
};

struct LayerState {
    // Bumped by every reset, so work scheduled before one does nothing after it.
    std::uint64_t generation = 0;

    std::map<std::int64_t, std::shared_ptr<HotKey>> hotKeys;
    std::int64_t hotKeyId = 0;
    // Hot keys whose press was delivered and whose release was not yet: that release must come
    // through, whatever happened to the input path meanwhile.
    std::set<std::int64_t> heldHotKeys;
    bool eventHandler = false;
    std::unique_ptr<RunLoopLocalEventMonitor> menuTrackingMonitor;

    bool isEnabled = true;
    bool isMenuOpen = false;
    std::unordered_set<Shortcut> registeredShortcuts;
    bool initialized = false;
    platform::Connection menuBeginObserver;
    platform::Connection menuEndObserver;

    std::unordered_map<Name, std::vector<Action>> keyDownHandlers;
    std::unordered_map<Name, std::vector<Action>> keyUpHandlers;
    std::unordered_map<Name, std::map<std::string, Action>> keyDownStreamHandlers;
    std::unordered_map<Name, std::map<std::string, Action>> keyUpStreamHandlers;
    bool isPaused = false;
    std::optional<std::vector<platform::MenuItem>> mainMenu;
};

LayerState& state();

}  // namespace drav::GlobalShortcuts::detail
