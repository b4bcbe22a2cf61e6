#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace drav::platform {

class MainQueue;

// One running instance per user: the first start holds an flock on "instance.lock" and listens
// on the Unix socket "instance.sock" beside it; a later start hands its request ("reopen", "url "
// and a URL, or a compositor binding's "hotkey-press" / "hotkey-release") over that socket and
// ends. The folder is $XDG_RUNTIME_DIR/drav, else
// /tmp/drav-<uid>; it must be ours and private (0700), and only peers of our own user are
// heard, each within its own deadline, so a peer that stays silent delays nobody. A message is
// at most 4 KiB; longer ones are refused.
class InstanceChannel {
public:
    static constexpr std::size_t maxMessageBytes = 4096;
    static constexpr const char* reopenMessage = "reopen";
    static constexpr const char* urlPrefix = "url ";
    static constexpr const char* hotkeyPressMessage = "hotkey-press";
    static constexpr const char* hotkeyReleaseMessage = "hotkey-release";

    // The folder of the lock and the socket for this user; created (0700) when missing, and
    // narrowed to the owner's bits when it is ours but open to others. None, with `error` set,
    // when it exists but is not a folder of ours.
    static std::optional<std::filesystem::path> folder(std::string* error = nullptr);

    // The lock in `folder`: held when this is the first instance.
    static std::unique_ptr<InstanceChannel> claim(const std::filesystem::path& folder);
    // Hands `message` to the instance holding the lock in `folder`; waits up to `patience` for
    // it to listen (it may be starting). False, with `error` set, when nobody took it.
    static bool send(const std::filesystem::path& folder, const std::string& message,
                     std::string* error = nullptr,
                     std::chrono::milliseconds patience = std::chrono::seconds(3));

    ~InstanceChannel();
    InstanceChannel(const InstanceChannel&) = delete;
    InstanceChannel& operator=(const InstanceChannel&) = delete;

    // Starts listening; each message reaches `onMessage` on the main queue. Returns false when
    // the socket cannot be made.
    bool listen(MainQueue& mainQueue, std::function<void(const std::string&)> onMessage);

private:
    InstanceChannel(std::filesystem::path folder, int lockFd);
    void acceptLoop(MainQueue& mainQueue, std::function<void(const std::string&)> onMessage);

    std::filesystem::path folder_;
    int lockFd_ = -1;
    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    std::thread acceptor_;
};

}  // namespace drav::platform
