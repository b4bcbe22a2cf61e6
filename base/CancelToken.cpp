/*
 * Shares one cancelled flag, a condition variable and a callback map among copies of a token.
 * cancel() sets the flag once, wakes sleepers and runs the callbacks; a registration removes its
 * callback through a weak reference.
 */
#include "base/CancelToken.h"

#include "base/AppError.h"

namespace drav::platform {

CancelRegistration::CancelRegistration(std::weak_ptr<void> state, std::uint64_t id)
    : state_(std::move(state)), id_(id) {}

CancelRegistration& CancelRegistration::operator=(CancelRegistration&& other) noexcept {
    if (this != &other) {
        // Unregisters the callback held so far before taking over the other one.
        reset();
        state_ = std::move(other.state_);
        id_ = other.id_;
    }
    return *this;
}

CancelRegistration::~CancelRegistration() { reset(); }

void CancelRegistration::reset() {
    auto state = std::static_pointer_cast<CancelToken::State>(state_.lock());
    state_.reset();
    if (!state) return;
    std::lock_guard lock(state->mutex);
    // Finds nothing once cancel() has taken the map, and does not wait for a callback already
    // running.
    state->callbacks.erase(id_);
}

CancelToken::CancelToken() : state_(std::make_shared<State>()) {}

void CancelToken::cancel() const {
    std::map<std::uint64_t, std::function<void()>> callbacks;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->cancelled) return;
        state_->cancelled = true;
        // Taken out under the lock and run after it, so a callback may use this token without
        // deadlock.
        callbacks.swap(state_->callbacks);
    }
    state_->changed.notify_all();
    for (auto& [id, callback] : callbacks) callback();
}

bool CancelToken::isCancelled() const {
    std::lock_guard lock(state_->mutex);
    return state_->cancelled;
}

void CancelToken::throwIfCancelled() const {
    if (isCancelled()) throw CancelledError();
}

bool CancelToken::sleepFor(std::chrono::duration<double> duration) const {
    std::unique_lock lock(state_->mutex);
    // wait_for returns the predicate's value: true when cancelled, false when the full time
    // passed.
    return !state_->changed.wait_for(lock, duration, [this] { return state_->cancelled; });
}

CancelRegistration CancelToken::onCancel(std::function<void()> callback) const {
    std::unique_lock lock(state_->mutex);
    if (state_->cancelled) {
        // Unlocked first for the same reason as in cancel().
        lock.unlock();
        callback();
        return {};
    }
    const auto id = state_->nextId++;
    state_->callbacks.emplace(id, std::move(callback));
    return CancelRegistration(state_, id);
}

}  // namespace drav::platform
