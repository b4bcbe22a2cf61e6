/*
 * Appends posted batches to one list under a mutex, so posted() shows the events in posting order
 * without borders between batches. A failing post records nothing.
 */
#include "platform/fake/FakeKeyEventPoster.h"

namespace drav::platform {

bool FakeKeyEventPoster::post(const std::vector<KeyEvent>& events) {
    std::lock_guard lock(mutex_);
    if (failing_) return false;
    posted_.insert(posted_.end(), events.begin(), events.end());
    return true;
}

bool FakeKeyEventPoster::confirmsDelivery() const {
    std::lock_guard lock(mutex_);
    return confirmsDelivery_;
}

void FakeKeyEventPoster::setConfirmsDelivery(bool confirms) {
    std::lock_guard lock(mutex_);
    confirmsDelivery_ = confirms;
}

void FakeKeyEventPoster::setFailing(bool failing) {
    std::lock_guard lock(mutex_);
    failing_ = failing;
}

std::vector<KeyEventPoster::KeyEvent> FakeKeyEventPoster::posted() const {
    std::lock_guard lock(mutex_);
    // Copied under the lock, so the caller's list does not change when other threads post.
    return posted_;
}

}  // namespace drav::platform
