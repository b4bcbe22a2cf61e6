/*
 * Keeps global and local handlers in two maps and calls them when a test sends an event. Both maps
 * draw tokens from one rising counter, so handlers run in the order they were installed.
 */
#include "platform/fake/FakeKeyMonitor.h"

#include <vector>

namespace drav::platform {

std::optional<KeyMonitor::Token> FakeKeyMonitor::addGlobalFlagsChangedMonitor(
    GlobalHandler handler) {
    ++installs_;
    if (refusing_) return std::nullopt;
    const Token token = nextToken_++;
    global_[token] = std::move(handler);
    return token;
}

std::optional<KeyMonitor::Token> FakeKeyMonitor::addLocalFlagsChangedMonitor(LocalHandler handler) {
    ++installs_;
    if (refusing_) return std::nullopt;
    const Token token = nextToken_++;
    local_[token] = std::move(handler);
    return token;
}

void FakeKeyMonitor::removeMonitor(Token token) {
    // A token is in at most one map, so the sum is 1 for a known token and 0 for an unknown or
    // already removed one.
    removals_ += static_cast<int>(global_.erase(token) + local_.erase(token));
}

void FakeKeyMonitor::sendGlobal(const Event& event) {
    // A handler may add or remove monitors; the ones present now hear the event.
    std::vector<GlobalHandler> handlers;
    for (const auto& [token, handler] : global_) handlers.push_back(handler);
    for (const auto& handler : handlers) handler(event);
}

std::optional<KeyMonitor::Event> FakeKeyMonitor::sendLocal(const Event& event) {
    std::vector<LocalHandler> handlers;
    for (const auto& [token, handler] : local_) handlers.push_back(handler);
    std::optional<Event> current = event;
    for (const auto& handler : handlers) {
        // Each handler gets what the one before returned, so changes add up; stopping at an empty
        // result keeps it from being dereferenced. Without monitors the event comes back
        // unchanged.
        current = handler(*current);
        if (!current) break;
    }
    return current;
}

}  // namespace drav::platform
