#pragma once

#include <map>

#include "platform/KeyMonitor.h"

namespace drav::platform {

// Keeps the installed monitors and lets a test send them flags-changed events, as the user's
// keyboard would: to the global ones (another program has the focus) or the local ones (ours
// has). Can be told to refuse installs, as a system without the input extension does.
class FakeKeyMonitor : public KeyMonitor {
public:
    std::optional<Token> addGlobalFlagsChangedMonitor(GlobalHandler handler) override;
    std::optional<Token> addLocalFlagsChangedMonitor(LocalHandler handler) override;
    void removeMonitor(Token token) override;

    void setRefusingInstalls(bool refusing) { refusing_ = refusing; }

    // Each global monitor hears the event.
    void sendGlobal(const Event& event);
    // The event passes the local monitors in order; nothing once one of them swallowed it.
    std::optional<Event> sendLocal(const Event& event);

    std::size_t globalMonitorCount() const { return global_.size(); }
    std::size_t localMonitorCount() const { return local_.size(); }
    // Every install asked for (refused ones too) and every removal of a known token.
    int installCount() const { return installs_; }
    int removalCount() const { return removals_; }

private:
    Token nextToken_ = 1;
    bool refusing_ = false;
    int installs_ = 0;
    int removals_ = 0;
    std::map<Token, GlobalHandler> global_;
    std::map<Token, LocalHandler> local_;
};

}  // namespace drav::platform
