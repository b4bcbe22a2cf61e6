/*
 * Puts a type filter between the platform's event source and a callback. Both classes keep the
 * mask and callback from construction; start() gives addMonitor() a filtered copy and holds the
 * returned connection in a member. One attaches in Mode::any, the other in a mode its creator
 * chose, with a flag that guards against a second attachment.
 */
#include "shortcuts/LocalEventMonitor.h"

#include "platform/Platform.h"

namespace drav {
namespace {

// Types 0 to 63 are tested by bit, so type 10 needs 0x400 in the mask. The range tests come first
// because shifting a 64-bit value by a negative amount or by 64 and more is undefined.
bool watches(std::uint64_t mask, int type) {
    return type >= 64 || (type >= 0 && (mask & (std::uint64_t{1} << type)));
}

platform::LocalEvents::Callback filtered(std::uint64_t mask,
                                         platform::LocalEvents::Callback callback) {
    return [mask, callback = std::move(callback)](
               const platform::LocalEvent& event) -> std::optional<platform::LocalEvent> {
        if (!watches(mask, event.type)) return event;
        return callback(event);
    };
}

}  // namespace

LocalEventMonitor::LocalEventMonitor(std::uint64_t events, platform::LocalEvents::Callback callback)
    : events(events), callback_(std::move(callback)) {}

void LocalEventMonitor::start() {
    monitor_ = platform::localEvents().addMonitor(platform::LocalEvents::Mode::any,
                                                  filtered(events, callback_));
}

RunLoopLocalEventMonitor::RunLoopLocalEventMonitor(std::uint64_t events,
                                                   platform::LocalEvents::Mode runLoopMode,
                                                   platform::LocalEvents::Callback callback)
    : runLoopMode(runLoopMode), events_(events), callback_(std::move(callback)) {}

void RunLoopLocalEventMonitor::start() {
    if (attached_) return;
    // callback_ is copied, not moved, so start() works again after stop().
    observer_ = platform::localEvents().addMonitor(runLoopMode, filtered(events_, callback_));
    attached_ = true;
}

void RunLoopLocalEventMonitor::stop() {
    observer_.disconnect();
    attached_ = false;
}

}  // namespace drav
