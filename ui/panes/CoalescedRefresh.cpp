/*
 * Folds a burst of AppState announcements into one queued redraw.
 */
#include "ui/panes/CoalescedRefresh.h"

#include "base/MainQueue.h"
#include "core/AppState.h"
#include "platform/Platform.h"

namespace drav {

CoalescedRefresh::CoalescedRefresh(AppState& appState, std::function<void()> redraw)
    : redraw_(std::move(redraw)) {
    connection_ = appState.objectWillChange.connect([this] {
        if (pending_) return;
        pending_ = true;
        platform::mainQueue().post(liveness_.guard([this] {
            // Cleared before redraw_ runs, so a change announced during the redraw queues another.
            pending_ = false;
            redraw_();
        }));
    });
}

}  // namespace drav
