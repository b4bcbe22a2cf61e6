/*
 * Holds the process-wide pointer to the installed platform and hands out its services through free
 * functions. An accessor reads the pointer anew at each call and aborts with a message on stderr
 * when the platform or the service is absent; inputRoutes returns null instead. Code with state
 * tied to a platform can register a reset, and ScopedPlatform runs these resets before it swaps
 * the pointer, on entry and again on exit.
 */
#include "platform/Platform.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/AccessibilityTrust.h"
#include "platform/Alerts.h"
#include "platform/AudioDecoder.h"
#include "platform/AudioRecorderBackend.h"
#include "base/Background.h"
#include "base/Clock.h"
#include "platform/HotKeyCenter.h"
#include "platform/KeyboardLayout.h"
#include "platform/LocalEvents.h"
#include "platform/KeyEventPoster.h"
#include "platform/KeyMonitor.h"
#include "platform/HttpClient.h"
#include "platform/InputRoutes.h"
#include "base/Log.h"
#include "platform/LoginItem.h"
#include "base/MainQueue.h"
#include "platform/MicrophonePermission.h"
#include "platform/NotificationCenter.h"
#include "platform/Pasteboard.h"
#include "platform/Paths.h"
#include "platform/Sounds.h"
#include "platform/UserDefaults.h"
#include "platform/WebAuthSession.h"
#include "platform/Workspace.h"

namespace drav::platform {
namespace {

// Not owned: whoever installs a platform must keep it alive while it is installed. Being atomic,
// the pointer can be looked up from any thread.
std::atomic<Platform*> installed{nullptr};

// Function-local statics are built at first use, so a reset can be registered during the static
// initialization of another source file, whatever the order.
std::mutex& resetMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<std::function<void()>>& resets() {
    static std::vector<std::function<void()>> list;
    return list;
}

// The reference does not extend the service's life, which hangs on the platform's shared_ptr, so
// it must not be kept beyond a change of platform.
template <class T>
T& required(const std::shared_ptr<T>& service, const char* name) {
    if (!service) {
        std::fprintf(stderr, "platform service not installed: %s\n", name);
        std::abort();
    }
    return *service;
}

}  // namespace

// Swaps the pointer without running any resets; null leaves no platform installed.
void Platform::install(Platform* platform) {
    installed.store(platform);
}

bool Platform::isInstalled() {
    return installed.load() != nullptr;
}

// The pointer is loaded once, so the value tested is the value returned even if another thread
// installs a platform in between.
Platform& Platform::current() {
    Platform* platform = installed.load();
    if (!platform) {
        std::fprintf(stderr, "no platform installed\n");
        std::abort();
    }
    return *platform;
}

// Entries are not removed again: a reset runs at every later resetSingletons, and twice each time
// if it was added twice.
void Platform::addSingletonReset(std::function<void()> reset) {
    std::lock_guard lock(resetMutex());
    resets().push_back(std::move(reset));
}

void Platform::resetSingletons() {
    std::vector<std::function<void()>> list;
    {
        std::lock_guard lock(resetMutex());
        // The copy lets the resets run without the lock. One that calls addSingletonReset would
        // otherwise deadlock; what it adds waits for the next pass.
        list = resets();
    }
    for (auto& reset : list) reset();
}

// The resets run while the old platform is still installed, so they can reach its services.
// previous_ may be null when there was none.
ScopedPlatform::ScopedPlatform(Platform* platform) : previous_(installed.load()) {
    Platform::resetSingletons();
    Platform::install(platform);
}

// Scopes must end in reverse order, since each puts back the pointer it found: with B opened
// inside A, ending B restores A, and ending A restores what came before.
ScopedPlatform::~ScopedPlatform() {
    Platform::resetSingletons();
    Platform::install(previous_);
}

// Code that may run without a platform has to test isInstalled() first, as Paths does before it
// logs.
Log& log() {
    return required(Platform::current().log, "log");
}
Clock& clock() {
    return required(Platform::current().clock, "clock");
}
MainQueue& mainQueue() {
    return required(Platform::current().mainQueue, "mainQueue");
}
Background& background() {
    return required(Platform::current().background, "background");
}
Paths& paths() {
    return required(Platform::current().paths, "paths");
}
UserDefaults& userDefaults() {
    return required(Platform::current().userDefaults, "userDefaults");
}
NotificationCenter& notificationCenter() {
    return required(Platform::current().notificationCenter, "notificationCenter");
}
AudioDecoder& audioDecoder() { return required(Platform::current().audioDecoder, "audioDecoder"); }
LoginItem& loginItem() { return required(Platform::current().loginItem, "loginItem"); }
AudioRecorderFactory& audioRecorderFactory() {
    return required(Platform::current().audioRecorderFactory, "audioRecorderFactory");
}
Sounds& sounds() { return required(Platform::current().sounds, "sounds"); }
Pasteboard& pasteboard() {
    return required(Platform::current().pasteboard, "pasteboard");
}
KeyEventPoster& keyEventPoster() {
    return required(Platform::current().keyEventPoster, "keyEventPoster");
}
AccessibilityTrust& accessibilityTrust() {
    return required(Platform::current().accessibilityTrust, "accessibilityTrust");
}
MicrophonePermission& microphonePermission() {
    return required(Platform::current().microphonePermission, "microphonePermission");
}
Workspace& workspace() {
    return required(Platform::current().workspace, "workspace");
}

WebAuthSessionFactory& webAuthSessions() {
    return required(Platform::current().webAuthSessions, "webAuthSessions");
}
KeyMonitor& keyMonitor() {
    return required(Platform::current().keyMonitor, "keyMonitor");
}
HttpClient& httpClient() { return required(Platform::current().httpClient, "httpClient"); }
HotKeyCenter& hotKeyCenter() { return required(Platform::current().hotKeyCenter, "hotKeyCenter"); }
KeyboardLayout& keyboardLayout() {
    return required(Platform::current().keyboardLayout, "keyboardLayout");
}
LocalEvents& localEvents() { return required(Platform::current().localEvents, "localEvents"); }
Alerts& alerts() { return required(Platform::current().alerts, "alerts"); }
// Null both without a platform and when the platform has no input routes, so callers must test the
// result.
InputRoutes* inputRoutes() {
    return Platform::isInstalled() ? Platform::current().inputRoutes.get() : nullptr;
}

}  // namespace drav::platform
