/*
 * Keeps a status that registering and unregistering overwrite through one shared helper, which
 * also records the call and throws the failure if one is set.
 */
#include "platform/fake/FakeLoginItem.h"

namespace drav::platform {

LoginItem::Status FakeLoginItem::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

void FakeLoginItem::registerItem() {
    call("register", Status::enabled);
}

void FakeLoginItem::unregisterItem() {
    call("unregister", Status::notRegistered);
}

void FakeLoginItem::setStatus(Status status) {
    std::lock_guard lock(mutex_);
    status_ = status;
}

void FakeLoginItem::setFailure(std::exception_ptr failure) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(failure);
}

std::vector<std::string> FakeLoginItem::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

void FakeLoginItem::call(const char* name, Status after) {
    std::lock_guard lock(mutex_);
    // Noted before the failure is thrown, so calls() also lists failed attempts, while status_
    // keeps its old value.
    calls_.push_back(name);
    if (failure_) std::rethrow_exception(failure_);
    status_ = after;
}

}  // namespace drav::platform
