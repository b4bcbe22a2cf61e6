/*
 * Keeps the registered hot keys in a map and turns one press or release from outside into an event
 * for each of them. press() copies the registered ids into pressed_, and release() empties that
 * list and reports the same ids. Both go through deliver(), which drops the event when no handler
 * is installed or its kind was not added.
 */
#include "platform/wayland/HoldHotKeyCenter.h"

namespace drav::platform {

HotKeyCenter::Status HoldHotKeyCenter::registerHotKey(std::uint32_t, std::uint32_t, HotKeyId id,
                                                      HotKeyRef& ref) {
    ref = nextRef_++;
    registrations_.emplace(ref, id);
    return noErr;
}

HotKeyCenter::Status HoldHotKeyCenter::unregisterHotKey(HotKeyRef ref) {
    return registrations_.erase(ref) ? noErr : paramErr;
}

HotKeyCenter::Status HoldHotKeyCenter::installHandler(Handler handler) {
    handler_ = std::move(handler);
    return noErr;
}

void HoldHotKeyCenter::addEventKinds(const std::vector<EventKind>& kinds) {
    kinds_.insert(kinds.begin(), kinds.end());
}

void HoldHotKeyCenter::removeEventKinds(const std::vector<EventKind>& kinds) {
    for (const auto kind : kinds) kinds_.erase(kind);
}

void HoldHotKeyCenter::press() {
    // A second press before the release is dropped, so pressed_ keeps the ids that release() still
    // owes.
    if (!pressed_.empty()) return;
    for (const auto& [ref, id] : registrations_) pressed_.push_back(id);
    // The handler may register or unregister: deliver to the ones taken above.
    const auto ids = pressed_;
    for (const auto& id : ids) deliver(EventKind::hotKeyPressed, id);
}

void HoldHotKeyCenter::release() {
    // A release belongs to its press, even when the hot key was unregistered meanwhile.
    const auto ids = std::exchange(pressed_, {});
    for (const auto& id : ids) deliver(EventKind::hotKeyReleased, id);
}

void HoldHotKeyCenter::deliver(EventKind kind, HotKeyId id) {
    if (!handler_ || !kinds_.count(kind)) return;
    // The copy keeps the running function alive if it calls installHandler().
    const auto handler = handler_;
    handler(Event{kind, id, 0, 0});
}

}  // namespace drav::platform
