/*
 * Tries the candidate routes in order and passes the current one's presses and releases to sink_.
 * choose() resets the chain and calls startNext(), which wraps the sink in handlers tied to a
 * generation number; a failure posts the next startNext(). held_ pairs the calls, so endHold() can
 * release at any moment without a double release.
 */
#include "platform/wayland/HotkeyRoutes.h"

#include "base/Log.h"
#include "base/MainQueue.h"
#include "platform/Platform.h"

namespace drav::platform {

const char* rawValue(HotkeyRoutes::Kind kind) {
    switch (kind) {
        case HotkeyRoutes::Kind::none:
            return "none";
        case HotkeyRoutes::Kind::portal:
            return "portal";
        case HotkeyRoutes::Kind::compositorBindings:
            return "compositor bindings";
        case HotkeyRoutes::Kind::keyDevices:
            return "key devices";
    }
    return "";
}

HotkeyRoutes::HotkeyRoutes(HoldSource::Handlers sink) : sink_(std::move(sink)) {}

void HotkeyRoutes::choose(std::vector<Candidate> candidates) {
    // Must come before the old route goes stale: its own release would then be ignored and the
    // sink would stay pressed.
    endHold();
    ++generation_;
    active_.reset();
    candidates_ = std::move(candidates);
    next_ = 0;
    failures_.clear();
    startNext();
}

void HotkeyRoutes::endHold() {
    if (!held_) return;
    held_ = false;
    if (sink_.released) sink_.released();
}

void HotkeyRoutes::startNext() {
    const std::uint64_t generation = ++generation_;
    if (next_ >= candidates_.size()) {
        active_.reset();
        current_ = Kind::none;
        log().info("Hotkey: no route works in this Wayland session");
        changed.emit();
        return;
    }
    const Candidate candidate = candidates_[next_++];
    active_ = candidate.source;
    current_ = candidate.kind;
    log().info(std::string("Hotkey: route ") + rawValue(current_));
    changed.emit();
    HoldSource::Handlers handlers;
    handlers.pressed = liveness_.guard([this, generation] {
        // A repeated press during a hold is dropped, so the sink gets one press per release.
        if (generation != generation_ || held_) return;
        held_ = true;
        if (sink_.pressed) sink_.pressed();
    });
    handlers.released = liveness_.guard([this, generation] {
        if (generation != generation_) return;
        endHold();
    });
    handlers.failed =
        liveness_.guard([this, generation, kind = candidate.kind](const std::string& reason) {
            if (generation != generation_) return;
            ++generation_;  // nothing more from this route
            log().error(std::string("Hotkey: route ") + rawValue(kind) + " failed: " + reason);
            failures_.push_back(std::string(rawValue(kind)) + ": " + reason);
            endHold();
            // The task captures the number raised above. If generation 5 fails, it holds 6; a
            // choose() before it runs moves the number to 8, and the task does nothing.
            mainQueue().post(liveness_.guard([this, generation = generation_] {
                if (generation == generation_) startNext();
            }));
        });
    active_->start(std::move(handlers));
}

}  // namespace drav::platform
