/*
 * Passes the key's down and up to the global handlers as two events, one with the function flag
 * and one with no flags. press() and release() both go through send(), which walks a list of
 * tokens taken beforehand.
 */
#include "platform/wayland/HoldKeyMonitor.h"

#include <vector>

namespace drav::platform {

std::optional<KeyMonitor::Token> HoldKeyMonitor::addGlobalFlagsChangedMonitor(
    GlobalHandler handler) {
    global_.emplace(nextToken_, std::move(handler));
    // Both maps draw from this counter, so removeMonitor() can erase a token from both without
    // hitting another monitor.
    return nextToken_++;
}

std::optional<KeyMonitor::Token> HoldKeyMonitor::addLocalFlagsChangedMonitor(LocalHandler handler) {
    local_.emplace(nextToken_, std::move(handler));
    return nextToken_++;
}

void HoldKeyMonitor::removeMonitor(Token token) {
    global_.erase(token);
    local_.erase(token);
}

void HoldKeyMonitor::press() {
    send({LocalEvent::function, false});
}

void HoldKeyMonitor::release() {
    send({0, false});
}

void HoldKeyMonitor::send(const Event& event) {
    // A handler may add or remove monitors: call the ones present now, if still there.
    std::vector<Token> tokens;
    for (const auto& [token, handler] : global_) tokens.push_back(token);
    for (const Token token : tokens) {
        const auto found = global_.find(token);
        if (found == global_.end()) continue;
        // Copied because the handler may remove its own monitor, which destroys the stored
        // function.
        const auto handler = found->second;
        handler(event);
    }
}

}  // namespace drav::platform
