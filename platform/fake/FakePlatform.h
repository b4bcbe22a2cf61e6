#pragma once

#include <filesystem>
#include <memory>

#include "platform/Background.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/Platform.h"
#include "platform/fake/FakeAudioDecoder.h"
#include "platform/fake/FakeClock.h"
#include "platform/fake/FakeHotKeyCenter.h"
#include "platform/fake/FakeKeyboardLayout.h"
#include "platform/fake/FakeLocalEvents.h"
#include "platform/fake/FakeLog.h"
#include "platform/fake/FakeUserDefaults.h"
#include "platform/fake/ManualMainQueue.h"

namespace drav::platform {

// The platform of a test: fakes with virtual time, a real worker pool posting to the manual
// queue, empty user defaults in memory and paths inside a fresh folder that goes away with the
// object. Installed for the object's lifetime; the previous platform comes back afterwards.
class FakePlatform {
public:
    FakePlatform();
    ~FakePlatform();

    FakeLog& log() { return *log_; }
    FakeClock& clock() { return *clock_; }
    ManualMainQueue& queue() { return *queue_; }
    Background& background() { return *platform_.background; }
    Paths& paths() { return *platform_.paths; }
    FakeUserDefaults& userDefaults() { return *userDefaults_; }
    NotificationCenter& notificationCenter() { return *platform_.notificationCenter; }
    FakeAudioDecoder& audioDecoder() { return *audioDecoder_; }
    FakeHotKeyCenter& hotKeyCenter() { return *hotKeyCenter_; }
    FakeKeyboardLayout& keyboardLayout() { return *keyboardLayout_; }
    FakeLocalEvents& localEvents() { return *localEvents_; }
    Platform& platform() { return platform_; }

private:
    std::filesystem::path root_;
    std::shared_ptr<FakeLog> log_;
    std::shared_ptr<FakeClock> clock_;
    std::shared_ptr<ManualMainQueue> queue_;
    std::shared_ptr<FakeUserDefaults> userDefaults_;
    std::shared_ptr<FakeAudioDecoder> audioDecoder_;
    std::shared_ptr<FakeHotKeyCenter> hotKeyCenter_ = std::make_shared<FakeHotKeyCenter>();
    std::shared_ptr<FakeKeyboardLayout> keyboardLayout_ = std::make_shared<FakeKeyboardLayout>();
    std::shared_ptr<FakeLocalEvents> localEvents_ = std::make_shared<FakeLocalEvents>();
    Platform platform_;
    std::unique_ptr<ScopedPlatform> scope_;
};

}  // namespace drav::platform
