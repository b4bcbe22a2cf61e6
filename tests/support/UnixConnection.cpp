/*
 * Opens a stream connection to a Unix socket and owns its descriptor. A failure on the way does
 * not throw but leaves fd_ at -1, which isConnected() reports.
 */
#include "tests/support/UnixConnection.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>

namespace drav::test {

UnixConnection::UnixConnection(const std::filesystem::path& socket) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socket.string();
    // The terminating null must fit too: with Linux's 108-byte sun_path the longest path is 107
    // bytes.
    if (path.size() >= sizeof address.sun_path) return;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

// The source is left with -1, so just one of the two destructors closes the descriptor.
UnixConnection::UnixConnection(UnixConnection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

UnixConnection::~UnixConnection() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace drav::test
