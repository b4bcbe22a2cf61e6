#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>

#include "platform/HotKeyCenter.h"
#include "base/Liveness.h"
#include "base/Signal.h"
#include "platform/x11/X11KeyMapping.h"

namespace drav::platform {

class X11Session;

// Hot keys as passive key grabs on the root window. Each registration grabs its combination in
// all four Caps Lock / Num Lock variants as one unit: if any variant fails, none is kept. A
// combination another client holds (BadAccess) is refused with eventHotKeyExistsErr, one X11
// cannot express with eventHotKeyInvalidErr. Auto-repeat sends no extra presses, and a release
// goes to the hot key whose press it ends, even when a modifier was let go first. Delivers the
// hot-key kinds only; it never sends raw key events. Main thread only.
class X11HotKeyCenter : public HotKeyCenter {
public:
    explicit X11HotKeyCenter(std::shared_ptr<X11Session> session);
    ~X11HotKeyCenter() override;
    X11HotKeyCenter(const X11HotKeyCenter&) = delete;
    X11HotKeyCenter& operator=(const X11HotKeyCenter&) = delete;

    Status registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers, HotKeyId id,
                          HotKeyRef& ref) override;
    Status unregisterHotKey(HotKeyRef ref) override;
    Status installHandler(Handler handler) override;
    void addEventKinds(const std::vector<EventKind>& kinds) override;
    void removeEventKinds(const std::vector<EventKind>& kinds) override;
    // Linux keeps no table of reserved shortcuts.
    std::vector<SymbolicHotKey> symbolicHotKeys() const override { return {}; }

    // Where the server gave no detectable auto-repeat, a repeat shows as a release and a press
    // with one timestamp; such pairs are dropped. Tests turn the detection off to see that.
    bool hasDetectableAutoRepeat() const { return detectableAutoRepeat_; }
    void setDetectableAutoRepeatForTesting(bool on) { detectableAutoRepeat_ = on; }

    // The key events of our grabs, as the session delivers them on the main thread.
    void handleKeyPress(unsigned keycode, unsigned state, unsigned long time);
    void handleKeyRelease(unsigned keycode, unsigned long time);

private:
    struct Grab {
        X11Combination combination;
        HotKeyId id;
    };
    struct PendingRelease {
        unsigned keycode;
        unsigned long time;
    };

    Status grab(const X11Combination& combination);
    void ungrab(const X11Combination& combination);
    void deliver(EventKind kind, HotKeyId id);
    void flushPendingRelease();

    std::shared_ptr<X11Session> session_;
    unsigned numLockMask_ = 0;
    bool detectableAutoRepeat_ = false;
    std::map<HotKeyRef, Grab> grabs_;
    HotKeyRef nextRef_ = 1;
    // X key code -> the hot key it pressed, until its release.
    std::map<unsigned, HotKeyId> pressed_;
    std::optional<PendingRelease> pendingRelease_;
    std::set<EventKind> kinds_;
    Handler handler_;
    Connection pressSubscription_;
    Connection releaseSubscription_;
    Liveness liveness_;
};

}  // namespace drav::platform
