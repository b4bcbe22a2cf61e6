#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "base/MainQueue.h"
#include "base/Signal.h"
#include "platform/KeyMonitor.h"
#include "platform/StandInKeyTracker.h"

namespace drav::platform {

class X11Session;

// The Fn key never reaches X11 (its key code is above 255), so another key stands in for it:
// Right Ctrl, or the key whose keysym name DRAV_FN_KEY gives ("Super_R", "F13"...). Its presses
// and releases become flags-changed events with the function flag set or cleared; no other
// modifier is reported.
//
// Keys are observed as XInput 2.1 raw events on the session's reader thread, so the key stays
// with whichever program has the focus and keeps arriving while any grab is active. The reader
// sifts the events there: nothing of another key is kept, logged or queued, and a press of the
// stand-in during which another key goes down is reported once as a chord, before its release
// (see StandInKeyTracker). The stand-in's key code is looked up again whenever the keyboard map
// changes. Keys are selected only while a global monitor is installed.
class X11KeyMonitor : public KeyMonitor {
public:
    X11KeyMonitor(std::shared_ptr<X11Session> session, MainQueue& mainQueue,
                  std::string keyName = StandInKeyTracker::keyName());
    ~X11KeyMonitor() override;
    X11KeyMonitor(const X11KeyMonitor&) = delete;
    X11KeyMonitor& operator=(const X11KeyMonitor&) = delete;

    std::optional<Token> addGlobalFlagsChangedMonitor(GlobalHandler handler) override;
    // Raw events cover our own windows as well, so every change goes to the global monitors;
    // local ones are kept but never called, and no change is heard twice.
    std::optional<Token> addLocalFlagsChangedMonitor(LocalHandler handler) override;
    void removeMonitor(Token token) override;

private:
    struct Reader;
    struct Monitors;

    bool startObserving();
    void stopObserving();

    std::shared_ptr<X11Session> session_;
    std::shared_ptr<Reader> reader_;
    std::shared_ptr<Monitors> monitors_;
    Connection rawKeys_;
    Connection mappings_;
    bool observing_ = false;
};

}  // namespace drav::platform
