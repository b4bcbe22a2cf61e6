#pragma once

#include <functional>
#include <memory>

namespace drav::platform {

class AccessibilityTrust;
class Alerts;
class AudioDecoder;
class AudioRecorderFactory;
class Background;
class Clock;
class HotKeyCenter;
class KeyboardLayout;
class LocalEvents;
class KeyEventPoster;
class KeyMonitor;
class HttpClient;
class InputRoutes;
class Log;
class LoginItem;
class MainQueue;
class MicrophonePermission;
class NotificationCenter;
class Pasteboard;
class Paths;
class Sounds;
class UserDefaults;
class WebAuthSessionFactory;
class Workspace;

// The set of platform services the running program (or a test) installed. Code reaches them
// through the accessors below at each use, never caching them across a test's lifetime.
struct Platform {
    // Declared in destruction order's reverse: the pool goes first, while the queue it posts
    // to and the log it writes still exist.
    std::shared_ptr<Log> log;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<MainQueue> mainQueue;
    std::shared_ptr<Paths> paths;
    std::shared_ptr<UserDefaults> userDefaults;
    std::shared_ptr<NotificationCenter> notificationCenter;
    std::shared_ptr<AudioDecoder> audioDecoder;
    std::shared_ptr<LoginItem> loginItem;
    std::shared_ptr<AudioRecorderFactory> audioRecorderFactory;
    std::shared_ptr<Sounds> sounds;
    std::shared_ptr<Pasteboard> pasteboard;
    std::shared_ptr<KeyEventPoster> keyEventPoster;
    std::shared_ptr<AccessibilityTrust> accessibilityTrust;
    std::shared_ptr<MicrophonePermission> microphonePermission;
    std::shared_ptr<Workspace> workspace;
    std::shared_ptr<WebAuthSessionFactory> webAuthSessions;
    std::shared_ptr<HttpClient> httpClient;
    std::shared_ptr<HotKeyCenter> hotKeyCenter;
    std::shared_ptr<KeyboardLayout> keyboardLayout;
    std::shared_ptr<LocalEvents> localEvents;
    std::shared_ptr<KeyMonitor> keyMonitor;
    std::shared_ptr<Alerts> alerts;
    // Only in a Wayland session: which routes the hotkey and the paste take.
    std::shared_ptr<InputRoutes> inputRoutes;
    std::shared_ptr<Background> background;  // last: destroyed first

    // Makes `platform` the current set. The caller keeps it alive while installed.
    static void install(Platform* platform);
    static Platform& current();
    static bool isInstalled();

    // Process-wide singletons register how to forget their state; tests call resetSingletons
    // between cases so nothing leaks from one test into the next.
    static void addSingletonReset(std::function<void()> reset);
    static void resetSingletons();
};

// Installs a platform for a scope and puts the previous one back afterwards; singletons are reset
// on the way in and out.
class ScopedPlatform {
public:
    explicit ScopedPlatform(Platform* platform);
    ~ScopedPlatform();
    ScopedPlatform(const ScopedPlatform&) = delete;
    ScopedPlatform& operator=(const ScopedPlatform&) = delete;

private:
    Platform* previous_;
};

Log& log();
Clock& clock();
MainQueue& mainQueue();
Background& background();
Paths& paths();
UserDefaults& userDefaults();
NotificationCenter& notificationCenter();
AudioDecoder& audioDecoder();
LoginItem& loginItem();
AudioRecorderFactory& audioRecorderFactory();
Sounds& sounds();
Pasteboard& pasteboard();
KeyEventPoster& keyEventPoster();
AccessibilityTrust& accessibilityTrust();
MicrophonePermission& microphonePermission();
Workspace& workspace();
WebAuthSessionFactory& webAuthSessions();
KeyMonitor& keyMonitor();
HttpClient& httpClient();
HotKeyCenter& hotKeyCenter();
KeyboardLayout& keyboardLayout();
LocalEvents& localEvents();
Alerts& alerts();
// None outside a Wayland session.
InputRoutes* inputRoutes();

}  // namespace drav::platform
