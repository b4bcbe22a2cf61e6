#pragma once

#include <filesystem>

namespace drav::test {

// A client connection to a Unix socket that sends nothing on its own: a silent or stalled peer.
// Closed when destroyed.
class UnixConnection {
public:
    explicit UnixConnection(const std::filesystem::path& socket);
    ~UnixConnection();
    UnixConnection(UnixConnection&& other) noexcept;
    UnixConnection& operator=(UnixConnection&&) = delete;
    UnixConnection(const UnixConnection&) = delete;
    UnixConnection& operator=(const UnixConnection&) = delete;

    bool isConnected() const { return fd_ >= 0; }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

}  // namespace drav::test
