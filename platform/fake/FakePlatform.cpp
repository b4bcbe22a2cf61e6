/*
 * Creates a temporary folder, fills a Platform with the fakes and a few real parts, and installs
 * it; destruction undoes this in a fixed order. Work that the background pool finishes ends up on
 * the manual queue, so it runs when the test drives that queue.
 */
#include "platform/fake/FakePlatform.h"

#include <cstdlib>
#include <stdexcept>

#include "platform/net/CurlHttpClient.h"

namespace drav::platform {
namespace {

std::filesystem::path makeRoot() {
    // mkdtemp replaces the X characters in place, so pattern holds the real folder name
    // afterwards. Only "tmp" is created below it here.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "drav-platform-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    std::filesystem::create_directory(std::filesystem::path(pattern) / "tmp");
    return pattern;
}

}  // namespace

FakePlatform::FakePlatform()
    : root_(makeRoot()), queue_(std::make_shared<ManualMainQueue>(clock_.get())) {
    platform_.log = log_;
    platform_.clock = clock_;
    platform_.mainQueue = queue_;
    platform_.paths =
        std::make_shared<Paths>(Paths::Roots{root_ / "data", root_ / "config", root_ / "tmp"});
    platform_.userDefaults = userDefaults_;
    platform_.notificationCenter = std::make_shared<NotificationCenter>(*queue_);
    platform_.background = std::make_shared<Background>(*queue_);
    platform_.audioDecoder = audioDecoder_;
    platform_.loginItem = loginItem_;
    platform_.audioRecorderFactory = audioRecorderFactory_;
    platform_.sounds = sounds_;
    platform_.pasteboard = pasteboard_;
    platform_.keyEventPoster = keyEventPoster_;
    platform_.accessibilityTrust = accessibilityTrust_;
    platform_.microphonePermission = microphonePermission_;
    platform_.workspace = workspace_;
    platform_.webAuthSessions = webAuthSessions_;
    platform_.keyMonitor = keyMonitor_;
    platform_.httpClient = std::make_shared<CurlHttpClient>();
    platform_.hotKeyCenter = hotKeyCenter_;
    platform_.keyboardLayout = keyboardLayout_;
    platform_.localEvents = localEvents_;
    platform_.alerts = alerts_;
    // Comes last, so that the platform is complete when it becomes the installed one.
    scope_ = std::make_unique<ScopedPlatform>(&platform_);
}

FakePlatform::~FakePlatform() {
    // Stop the workers first: their completions post to the queue and may log.
    platform_.background.reset();
    // Uninstalled while platform_ and the fakes still exist, so the installed pointer does not
    // dangle.
    scope_.reset();
    // Taking an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

}  // namespace drav::platform
