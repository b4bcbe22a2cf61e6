#pragma once

#include <map>
#include <set>
#include <utility>

#include "platform/HotKeyCenter.h"

namespace drav::platform {

// Hot keys held in a table. Tests press and release combinations, refuse some as another program
// would, and read what is grabbed. A press reaches the handler only when the combination is
// registered and the hot-key kinds are selected, as on a real system; the release of a press that
// did goes to the same hot key even when it was unregistered meanwhile, as an X key grab that
// is active lasts until its key is up.
class FakeHotKeyCenter : public HotKeyCenter {
public:
    struct Registration {
        std::uint32_t keyCode;
        std::uint32_t modifiers;
        HotKeyId id;
    };

    Status registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers, HotKeyId id,
                          HotKeyRef& ref) override;
    Status unregisterHotKey(HotKeyRef ref) override;
    Status installHandler(Handler handler) override;
    void addEventKinds(const std::vector<EventKind>& kinds) override;
    void removeEventKinds(const std::vector<EventKind>& kinds) override;
    std::vector<SymbolicHotKey> symbolicHotKeys() const override;

    // Later registrations of the combination fail with `status` until allowed again.
    void refuse(std::uint32_t keyCode, std::uint32_t modifiers,
                Status status = eventHotKeyExistsErr);
    void allow(std::uint32_t keyCode, std::uint32_t modifiers);
    void failHandlerInstallation(Status status) { installStatus_ = status; }
    void setSymbolicHotKeys(std::vector<SymbolicHotKey> keys) { symbolic_ = std::move(keys); }

    // The user presses or releases a registered combination; eventNotHandledErr when nothing of
    // ours is grabbed there or the kind is not selected.
    Status press(std::uint32_t keyCode, std::uint32_t modifiers);
    Status release(std::uint32_t keyCode, std::uint32_t modifiers);
    // Any event, delivered when its kind is selected (raw keys, foreign identifiers).
    Status deliver(const Event& event);

    std::vector<Registration> registrations() const;
    int registerCalls() const { return registerCalls_; }
    bool hasHandler() const { return static_cast<bool>(handler_); }
    bool selects(EventKind kind) const { return kinds_.count(kind) > 0; }

private:
    Status hotKeyEvent(EventKind kind, std::uint32_t keyCode, std::uint32_t modifiers);

    std::map<HotKeyRef, Registration> registrations_;
    // Key code -> the hot key its delivered press belongs to, until its release.
    std::map<std::uint32_t, HotKeyId> pressed_;
    std::map<std::pair<std::uint32_t, std::uint32_t>, Status> refused_;
    std::set<EventKind> kinds_;
    std::vector<SymbolicHotKey> symbolic_;
    Handler handler_;
    Status installStatus_ = noErr;
    HotKeyRef nextRef_ = 1;
    int registerCalls_ = 0;
};

}  // namespace drav::platform
