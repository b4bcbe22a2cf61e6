/*
 * Turns simulated presses and releases into events for the one installed handler. A press is
 * matched to a registration by key code and modifiers, and its identifier is noted in pressed_;
 * the release consults that note before the table. Events pass through deliver(), which needs both
 * a handler and a selected kind.
 */
#include "platform/fake/FakeHotKeyCenter.h"

namespace drav::platform {

HotKeyCenter::Status FakeHotKeyCenter::registerHotKey(std::uint32_t keyCode,
                                                      std::uint32_t modifiers, HotKeyId id,
                                                      HotKeyRef& ref) {
    ++registerCalls_;
    // References start at 1, so after a failure the caller holds a value that matches no
    // registration.
    ref = 0;
    if (const auto refused = refused_.find({keyCode, modifiers}); refused != refused_.end())
        return refused->second;
    // One program cannot grab a combination twice, as on the real system.
    for (const auto& [existing, registration] : registrations_)
        if (registration.keyCode == keyCode && registration.modifiers == modifiers)
            return eventHotKeyExistsErr;
    // Numbers are not reused: after 1 and 2, removing 2 makes the next one 3, so unregistering 2
    // again gives paramErr.
    ref = nextRef_++;
    registrations_[ref] = {keyCode, modifiers, id};
    return noErr;
}

HotKeyCenter::Status FakeHotKeyCenter::unregisterHotKey(HotKeyRef ref) {
    return registrations_.erase(ref) ? noErr : paramErr;
}

HotKeyCenter::Status FakeHotKeyCenter::installHandler(Handler handler) {
    // A failed installation leaves an earlier handler in place.
    if (installStatus_ != noErr) return installStatus_;
    handler_ = std::move(handler);
    return noErr;
}

void FakeHotKeyCenter::addEventKinds(const std::vector<EventKind>& kinds) {
    kinds_.insert(kinds.begin(), kinds.end());
}

void FakeHotKeyCenter::removeEventKinds(const std::vector<EventKind>& kinds) {
    // The kinds are a set without counts, so one removal undoes several additions of the same
    // kind.
    for (const auto kind : kinds) kinds_.erase(kind);
}

std::vector<HotKeyCenter::SymbolicHotKey> FakeHotKeyCenter::symbolicHotKeys() const {
    return symbolic_;
}

void FakeHotKeyCenter::refuse(std::uint32_t keyCode, std::uint32_t modifiers, Status status) {
    refused_[{keyCode, modifiers}] = status;
}

void FakeHotKeyCenter::allow(std::uint32_t keyCode, std::uint32_t modifiers) {
    refused_.erase({keyCode, modifiers});
}

HotKeyCenter::Status FakeHotKeyCenter::press(std::uint32_t keyCode, std::uint32_t modifiers) {
    for (const auto& [ref, registration] : registrations_) {
        if (registration.keyCode != keyCode || registration.modifiers != modifiers) continue;
        // Noted before delivery because the handler may unregister this hot key. Returning
        // straight away also keeps the loop from stepping on from an entry the handler erased.
        pressed_[keyCode] = registration.id;
        return deliver({EventKind::hotKeyPressed, registration.id});
    }
    return eventNotHandledErr;
}

HotKeyCenter::Status FakeHotKeyCenter::release(std::uint32_t keyCode, std::uint32_t modifiers) {
    // Found by key code alone, so the release still reaches its hot key when the modifiers were
    // let go first.
    if (const auto held = pressed_.find(keyCode); held != pressed_.end()) {
        const HotKeyId id = held->second;
        // Erased before delivery, so a press made inside the handler keeps its own note.
        pressed_.erase(held);
        return deliver({EventKind::hotKeyReleased, id});
    }
    // Without a noted press, the release must match a current registration, modifiers included.
    return hotKeyEvent(EventKind::hotKeyReleased, keyCode, modifiers);
}

HotKeyCenter::Status FakeHotKeyCenter::hotKeyEvent(EventKind kind, std::uint32_t keyCode,
                                                   std::uint32_t modifiers) {
    for (const auto& [ref, registration] : registrations_)
        if (registration.keyCode == keyCode && registration.modifiers == modifiers)
            return deliver({kind, registration.id});
    return eventNotHandledErr;
}

HotKeyCenter::Status FakeHotKeyCenter::deliver(const Event& event) {
    if (!handler_ || !selects(event.kind)) return eventNotHandledErr;
    // The handler may change the table; call a copy.
    const Handler handler = handler_;
    return handler(event);
}

std::vector<FakeHotKeyCenter::Registration> FakeHotKeyCenter::registrations() const {
    std::vector<Registration> list;
    for (const auto& [ref, registration] : registrations_) list.push_back(registration);
    return list;
}

}  // namespace drav::platform
