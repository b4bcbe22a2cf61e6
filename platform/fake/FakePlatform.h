#pragma once

#include <memory>

#include "platform/Background.h"
#include "platform/Platform.h"
#include "platform/fake/FakeClock.h"
#include "platform/fake/FakeLog.h"
#include "platform/fake/ManualMainQueue.h"

namespace drav::platform {

// The platform of a test: fakes with virtual time, a real worker pool posting to the manual
// queue. Installed for the object's lifetime; the previous platform comes back afterwards.
class FakePlatform {
public:
    FakePlatform();
    ~FakePlatform();

    FakeLog& log() { return *log_; }
    FakeClock& clock() { return *clock_; }
    ManualMainQueue& queue() { return *queue_; }
    Background& background() { return *platform_.background; }
    Platform& platform() { return platform_; }

private:
    std::shared_ptr<FakeLog> log_;
    std::shared_ptr<FakeClock> clock_;
    std::shared_ptr<ManualMainQueue> queue_;
    Platform platform_;
    std::unique_ptr<ScopedPlatform> scope_;
};

}  // namespace drav::platform
