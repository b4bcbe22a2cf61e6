#pragma once

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "platform/HotKeyCenter.h"

namespace drav::platform {

// Hot keys in a Wayland session. Nothing can be grabbed here: the hotkey's route (a portal
// shortcut, a compositor binding, the key devices) is bound to the user's stored combination
// and reports only its press and release. Registering therefore always succeeds, and a press
// reaches every registered hot key (the program registers one), its release the same ones.
class HoldHotKeyCenter : public HotKeyCenter {
public:
    Status registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers, HotKeyId id,
                          HotKeyRef& ref) override;
    Status unregisterHotKey(HotKeyRef ref) override;
    Status installHandler(Handler handler) override;
    void addEventKinds(const std::vector<EventKind>& kinds) override;
    void removeEventKinds(const std::vector<EventKind>& kinds) override;
    std::vector<SymbolicHotKey> symbolicHotKeys() const override { return {}; }

    void press();
    void release();

private:
    void deliver(EventKind kind, HotKeyId id);

    std::map<HotKeyRef, HotKeyId> registrations_;
    // The hot keys the last press reached, for its release.
    std::vector<HotKeyId> pressed_;
    std::set<EventKind> kinds_;
    Handler handler_;
    HotKeyRef nextRef_ = 1;
};

}  // namespace drav::platform
