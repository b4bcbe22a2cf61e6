#include "platform/fake/FakePlatform.h"

namespace drav::platform {

FakePlatform::FakePlatform()
    : log_(std::make_shared<FakeLog>()),
      clock_(std::make_shared<FakeClock>()),
      queue_(std::make_shared<ManualMainQueue>(clock_.get())) {
    platform_.log = log_;
    platform_.clock = clock_;
    platform_.mainQueue = queue_;
    platform_.background = std::make_shared<Background>(*queue_);
    scope_ = std::make_unique<ScopedPlatform>(&platform_);
}

FakePlatform::~FakePlatform() {
    // Stop the workers first: their completions post to the queue and may log.
    platform_.background.reset();
    scope_.reset();
}

}  // namespace drav::platform
