/*
 * Bundles one instance of each platform service and offers it in two ways: through the installed
 * Platform to the code under test, and through accessors with the fake's own type to the test.
 * Both lead to the same object, because the constructor copies the shared pointers held here into
 * platform_. What a test sets on a fake is therefore what the tested code meets, and what that
 * code does can be read back from the fake. The order of the members matters, as some are built
 * from earlier ones.
 */
#pragma once

#include <filesystem>
#include <memory>

#include "base/Background.h"
#include "platform/HttpClient.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/Platform.h"
#include "platform/fake/FakeAccessibilityTrust.h"
#include "platform/fake/FakeAlerts.h"
#include "platform/fake/FakeAudioDecoder.h"
#include "platform/fake/FakeAudioRecorder.h"
#include "platform/fake/FakeClock.h"
#include "platform/fake/FakeHotKeyCenter.h"
#include "platform/fake/FakeKeyboardLayout.h"
#include "platform/fake/FakeLocalEvents.h"
#include "platform/fake/FakeKeyEventPoster.h"
#include "platform/fake/FakeKeyMonitor.h"
#include "platform/fake/FakeLog.h"
#include "platform/fake/FakeLoginItem.h"
#include "platform/fake/FakeMicrophonePermission.h"
#include "platform/fake/FakePasteboard.h"
#include "platform/fake/FakeSounds.h"
#include "platform/fake/FakeUserDefaults.h"
#include "platform/fake/FakeWebAuthSessions.h"
#include "platform/fake/FakeWorkspace.h"
#include "platform/fake/ManualMainQueue.h"

namespace drav::platform {

// The platform of a test: fakes with virtual time, a real worker pool posting to the manual
// queue, empty user defaults in memory and paths inside a fresh folder that goes away with the
// object. Installed for the object's lifetime; the previous platform comes back afterwards.
class FakePlatform {
public:
    // The calling thread becomes the main thread of the queue, so build this object on the thread
    // that will run the queue's tasks.
    FakePlatform();
    // Clears background and then the installation before the members go, so neither background()
    // nor code that relies on the installed platform may be used from then on.
    ~FakePlatform();

    FakeLog& log() { return *log_; }
    FakeClock& clock() { return *clock_; }
    // Nothing posted runs by itself: the test has to drive this queue with runUntilIdle(),
    // advance() or runUntil().
    ManualMainQueue& queue() { return *queue_; }
    // Read from platform_, as are paths(), notificationCenter() and httpClient(), because no
    // separate member holds them. The other accessors use their own member and keep returning the
    // original fake even if a test puts another service into platform().
    Background& background() { return *platform_.background; }
    Paths& paths() { return *platform_.paths; }
    FakeUserDefaults& userDefaults() { return *userDefaults_; }
    NotificationCenter& notificationCenter() { return *platform_.notificationCenter; }
    FakeAudioDecoder& audioDecoder() { return *audioDecoder_; }
    FakeLoginItem& loginItem() { return *loginItem_; }
    FakeAudioRecorderFactory& audioRecorderFactory() { return *audioRecorderFactory_; }
    FakeSounds& sounds() { return *sounds_; }
    FakePasteboard& pasteboard() { return *pasteboard_; }
    FakeKeyEventPoster& keyEventPoster() { return *keyEventPoster_; }
    FakeAccessibilityTrust& accessibilityTrust() { return *accessibilityTrust_; }
    FakeMicrophonePermission& microphonePermission() { return *microphonePermission_; }
    FakeWorkspace& workspace() { return *workspace_; }
    FakeWebAuthSessions& webAuthSessions() { return *webAuthSessions_; }
    FakeKeyMonitor& keyMonitor() { return *keyMonitor_; }
    // The real client: tests talk to loopback servers.
    HttpClient& httpClient() { return *platform_.httpClient; }
    FakeHotKeyCenter& hotKeyCenter() { return *hotKeyCenter_; }
    FakeKeyboardLayout& keyboardLayout() { return *keyboardLayout_; }
    FakeLocalEvents& localEvents() { return *localEvents_; }
    FakeAlerts& alerts() { return *alerts_; }
    // The very object that is installed, so a service replaced here is replaced for the tested
    // code as well.
    Platform& platform() { return platform_; }

private:
    // Only the name of the folder; the destructor body deletes the folder itself.
    std::filesystem::path root_;
    std::shared_ptr<FakeLog> log_ = std::make_shared<FakeLog>();
    // Must stay above queue_, which is constructed from clock_.get() and keeps that raw pointer.
    // Members are initialised in this order and destroyed in reverse, so the clock is there first
    // and goes last.
    std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
    // Has no initialiser here because it needs the clock; the constructor's initialiser list
    // creates it.
    std::shared_ptr<ManualMainQueue> queue_;
    std::shared_ptr<FakeUserDefaults> userDefaults_ = std::make_shared<FakeUserDefaults>();
    std::shared_ptr<FakeAudioDecoder> audioDecoder_ = std::make_shared<FakeAudioDecoder>();
    std::shared_ptr<FakeLoginItem> loginItem_ = std::make_shared<FakeLoginItem>();
    std::shared_ptr<FakeAudioRecorderFactory> audioRecorderFactory_ =
        std::make_shared<FakeAudioRecorderFactory>();
    std::shared_ptr<FakeSounds> sounds_ = std::make_shared<FakeSounds>();
    std::shared_ptr<FakePasteboard> pasteboard_ = std::make_shared<FakePasteboard>();
    std::shared_ptr<FakeKeyEventPoster> keyEventPoster_ = std::make_shared<FakeKeyEventPoster>();
    std::shared_ptr<FakeAccessibilityTrust> accessibilityTrust_ =
        std::make_shared<FakeAccessibilityTrust>();
    std::shared_ptr<FakeMicrophonePermission> microphonePermission_ =
        std::make_shared<FakeMicrophonePermission>();
    std::shared_ptr<FakeWorkspace> workspace_ = std::make_shared<FakeWorkspace>();
    std::shared_ptr<FakeWebAuthSessions> webAuthSessions_ =
        std::make_shared<FakeWebAuthSessions>();
    std::shared_ptr<FakeKeyMonitor> keyMonitor_ = std::make_shared<FakeKeyMonitor>();
    std::shared_ptr<FakeHotKeyCenter> hotKeyCenter_ = std::make_shared<FakeHotKeyCenter>();
    std::shared_ptr<FakeKeyboardLayout> keyboardLayout_ = std::make_shared<FakeKeyboardLayout>();
    std::shared_ptr<FakeLocalEvents> localEvents_ = std::make_shared<FakeLocalEvents>();
    // Declared after queue_, which it drains while an alert is open.
    std::shared_ptr<FakeAlerts> alerts_ = std::make_shared<FakeAlerts>(*queue_);
    // Shares ownership of the fakes above. Its address is handed to scope_, and that address stays
    // valid because the unique_ptr and the declared destructor leave this class neither copyable
    // nor movable.
    Platform platform_;
    // Empty until the constructor has filled platform_. Declared after platform_, since it refers
    // to it.
    std::unique_ptr<ScopedPlatform> scope_;
};

}  // namespace drav::platform
