#pragma once

#include <map>

#include "platform/KeyMonitor.h"

namespace drav::platform {

// The Fn key's monitors in a Wayland session: the hotkey's route reports only that the key went
// down and up, and that becomes a flags-changed event with the function flag set, then cleared,
// for every global monitor. As on X11, local monitors are kept but never called: the route
// hears the key whichever window has the focus, so nothing is heard twice.
class HoldKeyMonitor : public KeyMonitor {
public:
    std::optional<Token> addGlobalFlagsChangedMonitor(GlobalHandler handler) override;
    std::optional<Token> addLocalFlagsChangedMonitor(LocalHandler handler) override;
    void removeMonitor(Token token) override;

    void press();
    void release();

private:
    void send(const Event& event);

    Token nextToken_ = 1;
    std::map<Token, GlobalHandler> global_;
    std::map<Token, LocalHandler> local_;
};

}  // namespace drav::platform
