/*
 * Keeps one process per folder by means of a file lock and carries short messages to it over a
 * Unix socket. The lock holder runs a thread that polls the listening socket, a wake pipe and the
 * connected peers, and posts each complete message to the main queue. A sender marks the end of
 * its message by closing its writing side, then waits for the answer. claim() has to come before
 * listen(), because only the lock holder may replace the socket file.
 */
#include "platform/InstanceChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/MainQueue.h"
#include "platform/Files.h"

namespace drav::platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

// How long a peer may take to write its whole message once connected.
constexpr int peerTimeoutMs = 2000;

// Reads errno, so call it before anything else, such as close(), can overwrite the value.
std::string errnoText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

std::optional<sockaddr_un> socketAddress(const std::filesystem::path& folder) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (folder / "instance.sock").string();
    // The terminating NUL must fit too, so a path exactly as long as sun_path is already refused.
    if (path.size() >= sizeof address.sun_path) return std::nullopt;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

bool sendAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE that would
        // end the process. A partial send moves `done` on and the loop sends the rest.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads until the peer closes its side; none when it sends too much or too slowly.
std::optional<std::string> readMessage(int fd, std::size_t cap) {
    std::string message;
    char buffer[1024];
    // One deadline covers the whole message: if the first bytes take 1500 ms, the rest has 500 ms
    // left.
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(peerTimeoutMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now())
                .count();
        if (left <= 0) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return message;
        message.append(buffer, static_cast<std::size_t>(n));
        if (message.size() > cap) return std::nullopt;
    }
}

}  // namespace

std::optional<std::filesystem::path> InstanceChannel::folder(std::string* error) {
    std::filesystem::path folder;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An unset, empty or relative value falls through to the folder in /tmp.
    if (runtime && *runtime == '/') {
        folder = std::filesystem::path(runtime) / "drav";
    } else {
        folder = "/tmp/drav-" + std::to_string(getuid());
    }
    if (auto refused = claimPrivateFolder(folder); !refused.empty()) {
        if (error) *error = std::move(refused);
        return std::nullopt;
    }
    return folder;
}

std::unique_ptr<InstanceChannel> InstanceChannel::claim(const std::filesystem::path& folder) {
    // O_CLOEXEC matters for the lock: a program started from here would otherwise inherit the
    // descriptor and keep the lock held after this process ends.
    const int fd = open((folder / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    // LOCK_NB makes a later start fail at once instead of waiting for the first to end. The kernel
    // drops the lock when the process dies, so a leftover lock file blocks nobody.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return nullptr;
    }
    return std::unique_ptr<InstanceChannel>(new InstanceChannel(folder, fd));
}

InstanceChannel::InstanceChannel(std::filesystem::path folder, int lockFd)
    : folder_(std::move(folder)), lockFd_(lockFd) {}

InstanceChannel::~InstanceChannel() {
    if (acceptor_.joinable()) {
        const char byte = 0;
        // The byte's value is irrelevant; making the pipe readable is what ends acceptLoop's poll.
        // The descriptors are closed only after the join, since the thread uses them until then.
        [[maybe_unused]] const auto n = write(wakeFds_[1], &byte, 1);
        acceptor_.join();
    }
    for (const int fd : {listenFd_, wakeFds_[0], wakeFds_[1]})
        if (fd >= 0) close(fd);
    // The socket file goes while the lock is still held; after the release, a new instance could
    // already have bound its own socket at this path.
    if (listenFd_ >= 0) unlink((folder_ / "instance.sock").c_str());
    if (lockFd_ >= 0) close(lockFd_);
}

bool InstanceChannel::listen(MainQueue& mainQueue,
                             std::function<void(const std::string&)> onMessage) {
    const auto address = socketAddress(folder_);
    // After a false return from here on, the destructor closes whatever was opened; no thread is
    // running yet.
    if (!address || pipe2(wakeFds_, O_CLOEXEC) != 0) return false;
    listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) return false;
    // We hold the lock, so a socket file left here belongs to an instance that is gone.
    unlink(address->sun_path);
    if (bind(listenFd_, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
        ::listen(listenFd_, 8) != 0)
        return false;
    // Started last, so the thread finds every descriptor ready. It keeps a reference to
    // `mainQueue`, which must outlive this object.
    acceptor_ = std::thread(
        [this, &mainQueue, onMessage = std::move(onMessage)] { acceptLoop(mainQueue, onMessage); });
    return true;
}

namespace {

// A connected peer of ours whose message is still arriving.
struct PendingPeer {
    int fd;
    std::string message;
    SteadyClock::time_point deadline;
};

// Peers are read side by side, so one that connects and stays silent never delays another; this
// many at once at most, the oldest giving way to a newcomer.
constexpr std::size_t maxPendingPeers = 64;

bool isOurs(int peer) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    return getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
           credentials.uid == getuid();
}

// Reads what the peer has sent so far. True when the peer is done with (whole message posted,
// or refused), false while more may come.
bool readFromPeer(PendingPeer& peer, std::size_t cap,
                  const std::function<void(std::string)>& take) {
    char buffer[1024];
    for (;;) {
        const ssize_t n = ::recv(peer.fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        // EAGAIN means the peer has sent nothing more yet and stays pending; another error drops
        // it without posting its partial message.
        if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
        // The peer has closed only its writing side, so the answer can still reach it. A peer that
        // closes without sending anything posts an empty message.
        if (n == 0) {
            sendAll(peer.fd, "ok\n");
            take(std::move(peer.message));
            return true;
        }
        peer.message.append(buffer, static_cast<std::size_t>(n));
        if (peer.message.size() > cap) return true;
    }
}

}  // namespace

void InstanceChannel::acceptLoop(MainQueue& mainQueue,
                                 std::function<void(const std::string&)> onMessage) {
    std::vector<PendingPeer> peers;
    const auto take = [&](std::string message) {
        // Each task owns its copy of the handler and the text, so it doesn't depend on this loop
        // still running.
        mainQueue.post([onMessage, text = std::move(message)] { onMessage(text); });
    };
    for (;;) {
        std::vector<pollfd> fds = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
        int timeout = -1;
        const auto now = SteadyClock::now();
        for (const auto& peer : peers) {
            fds.push_back({peer.fd, POLLIN, 0});
            // Rounded up, since rounding down would wake poll just before the deadline and spin
            // with a zero timeout until it passed.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(peer.deadline - now).count();
            // The nearest deadline wins: peers with 1500 and 300 ms left give 300. With no peers
            // the timeout stays -1 and poll waits indefinitely.
            timeout = timeout < 0 ? std::max<int>(0, static_cast<int>(left))
                                  : std::min(timeout, std::max<int>(0, static_cast<int>(left)));
        }
        if (poll(fds.data(), fds.size(), timeout) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents) break;

        // Serve the peers first: their slots in `fds` follow the order of `peers`.
        const auto after = SteadyClock::now();
        std::vector<PendingPeer> waiting;
        for (std::size_t i = 0; i < peers.size(); ++i) {
            auto& peer = peers[i];
            const bool finished =
                fds[i + 2].revents != 0 && readFromPeer(peer, maxMessageBytes, take);
            // Reading comes before the deadline check, so a message found complete in this round
            // is still posted.
            if (finished || after >= peer.deadline) {
                close(peer.fd);  // done, refused, or too slow: it gets no answer
            } else {
                waiting.push_back(std::move(peer));
            }
        }
        peers = std::move(waiting);

        if (fds[0].revents) {
            // Non-blocking, because readFromPeer reads until nothing is left and would otherwise
            // stall the loop on a silent peer. One connection is accepted per round; poll reports
            // any others again.
            const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) continue;
            if (!isOurs(fd)) {
                close(fd);
                continue;
            }
            if (peers.size() >= maxPendingPeers) {
                close(peers.front().fd);
                peers.erase(peers.begin());
            }
            // Added only after the peers were served, so the slots in `fds` still matched.
            // Appending keeps the oldest at the front, where the limit above evicts.
            peers.push_back({fd, {}, after + std::chrono::milliseconds(peerTimeoutMs)});
        }
    }
    for (const auto& peer : peers) close(peer.fd);
}

bool InstanceChannel::send(const std::filesystem::path& folder, const std::string& message,
                           std::string* error, std::chrono::milliseconds patience) {
    if (message.size() > maxMessageBytes) {
        if (error) *error = "the message is longer than 4 KiB";
        return false;
    }
    const auto address = socketAddress(folder);
    if (!address) {
        if (error) *error = "the socket path is too long";
        return false;
    }
    const auto deadline = SteadyClock::now() + patience;
    for (;;) {
        // A fresh socket for each try, as one whose connect failed can't portably be reused.
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            if (error) *error = errnoText("socket");
            return false;
        }
        if (connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) {
            // Closing the writing side is what tells the receiver the message is whole; the
            // reading side stays open for the answer.
            const bool sent = sendAll(fd, message) && shutdown(fd, SHUT_WR) == 0;
            const auto reply = sent ? readMessage(fd, 16) : std::nullopt;
            close(fd);
            if (reply && *reply == "ok\n") return true;
            // Once connected there is no second try, whatever patience is left; only failed
            // connects are repeated.
            if (error) *error = "the running instance did not take the message";
            return false;
        }
        const std::string failure = errnoText("connect");
        close(fd);
        // Checked after the attempt, so even zero patience gets one try.
        if (SteadyClock::now() >= deadline) {
            if (error) *error = failure;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace drav::platform
