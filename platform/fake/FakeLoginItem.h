#pragma once

#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "platform/LoginItem.h"

namespace drav::platform {

// A login item in memory: registering enables it, unregistering clears it, each call is noted.
// A test can set the status the system reports and make the calls fail. Thread-safe.
class FakeLoginItem : public LoginItem {
public:
    Status status() const override;
    void registerItem() override;
    void unregisterItem() override;

    void setStatus(Status status);
    // While set, register and unregister throw this and change nothing.
    void setFailure(std::exception_ptr failure);
    // "register" and "unregister", in call order.
    std::vector<std::string> calls() const;

private:
    void call(const char* name, Status after);

    mutable std::mutex mutex_;
    Status status_ = Status::notRegistered;
    std::exception_ptr failure_;
    std::vector<std::string> calls_;
};

}  // namespace drav::platform
