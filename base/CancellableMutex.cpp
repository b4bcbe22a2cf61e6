#include "base/CancellableMutex.h"

#include "base/AppError.h"

namespace drav::platform {

CancellableMutex::CancellableMutex() : state_(std::make_shared<State>()) {}

void CancellableMutex::lock(const CancelToken& cancel) {
    // Registered before taking the mutex: on a cancelled token the callback runs at once.
    const auto registration = cancel.onCancel([state = state_] {
        std::lock_guard lock(state->mutex);
        state->changed.notify_all();
    });
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return !state_->held || cancel.isCancelled(); });
    if (cancel.isCancelled()) throw CancelledError();
    state_->held = true;
}

void CancellableMutex::unlock() {
    {
        std::lock_guard lock(state_->mutex);
        state_->held = false;
    }
    state_->changed.notify_all();
}

}  // namespace drav::platform
