#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "platform/audio/PulseMicrophonePermission.h"
#include "tests/support/Eventually.h"
#include "tests/support/PrivatePulseServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/Tier.h"

namespace drav::platform {
namespace {

using Status = MicrophonePermission::Status;
using Options = PulseMicrophonePermission::Options;

const char* const noServer = "unix:/nonexistent/native";

// Asks once more and waits for the answer the probe gives.
bool requestAndWait(PulseMicrophonePermission& permission) {
    std::promise<bool> answer;
    permission.requestAccess([&](bool granted) { answer.set_value(granted); });
    return answer.get_future().get();
}

struct CaptureCase {
    const char* name;
    Options options;
    bool authorized;
};

void expectAnswers(const std::vector<CaptureCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PulseMicrophonePermission permission(c.options);
        EXPECT_EQ(requestAndWait(permission), c.authorized);
        EXPECT_EQ(permission.authorizationStatus(),
                  c.authorized ? Status::authorized : Status::unknown);
    }
}

TEST(PulseMicrophonePermission, AStandInFileDecidesAloneAndNoServerIsUnknown) {
    const test::TempDir dir;
    const auto file = dir.path() / "mic.wav";
    std::ofstream(file) << "RIFF";
    expectAnswers({
        {"a readable stand-in file", {file, {.address = noServer}}, true},
        {"a missing stand-in file", {dir.path() / "none.wav", {.address = noServer}}, false},
        {"no server", {std::nullopt, {.address = noServer}}, false},
    });
}

TEST(PulseMicrophonePermission, AuthorizedExactlyWhenTheServerHasTheSource) {
    test::PrivatePulseServer server;
    if (!server.isRunning()) DRAV_TIER_UNAVAILABLE(server.whyNot());
    const test::TempDir dir;
    expectAnswers({
        {"a server with a source", {std::nullopt, {.address = server.address()}}, true},
        {"a named source that is not there",
         {std::nullopt, {.address = server.address(), .device = "no_such_source"}},
         false},
        {"a missing stand-in file beside a working server",
         {dir.path() / "none.wav", {.address = server.address()}},
         false},
    });
}

// Stands between the client and a real server and never passes on one kind of request: a server
// that accepted the connection and then does not answer that question. Control packets of the
// native protocol are a 20-byte header whose first word is the payload's length and whose second
// is the channel (all ones for control), then the payload, which starts with the command as a
// tagged 32-bit number.
class UnansweringProxy {
public:
    UnansweringProxy(std::string serverSocket, std::uint32_t swallowedCommand)
        : serverSocket_(std::move(serverSocket)), swallowed_(swallowedCommand) {
        sockaddr_un address = addressOf(path());
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 4) != 0)
            ADD_FAILURE() << "the proxy cannot listen";
        thread_ = std::thread([this] { serve(); });
    }
    ~UnansweringProxy() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    std::string address() const { return "unix:" + path(); }

private:
    std::string path() const { return (dir_.path() / "native").string(); }

    static sockaddr_un addressOf(const std::string& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        return address;
    }

    // One client at a time, until the listener is shut down.
    void serve() {
        for (;;) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address = addressOf(serverSocket_);
            if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                pump(client, server);
            ::close(server);
            ::close(client);
        }
    }

    void pump(int client, int server) {
        std::string fromClient;
        char buffer[65536];
        for (;;) {
            pollfd fds[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {listener_, 0, 0}};
            if (::poll(fds, 3, -1) < 0) return;
            if (fds[2].revents & (POLLHUP | POLLERR)) return;  // the test is over
            if (fds[1].revents) {
                const ssize_t n = ::recv(server, buffer, sizeof buffer, 0);
                if (n <= 0 || ::send(client, buffer, n, MSG_NOSIGNAL) != n) return;
            }
            if (fds[0].revents) {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) return;
                fromClient.append(buffer, static_cast<std::size_t>(n));
                while (fromClient.size() >= 20) {
                    const std::size_t length = word(fromClient, 0) + 20;
                    if (fromClient.size() < length) break;
                    const bool swallow = word(fromClient, 4) == 0xFFFFFFFFu && length >= 25 &&
                                         fromClient[20] == 'L' &&
                                         word(fromClient, 21) == swallowed_;
                    if (!swallow && ::send(server, fromClient.data(), length, MSG_NOSIGNAL) !=
                                        static_cast<ssize_t>(length))
                        return;
                    fromClient.erase(0, length);
                }
            }
        }
    }

    static std::uint32_t word(const std::string& bytes, std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i)
            value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
        return value;
    }

    test::TempDir dir_;
    std::string serverSocket_;
    std::uint32_t swallowed_;
    int listener_ = -1;
    std::thread thread_;
};

// The probe gives up on a server that connected and then never answers, and the reply that comes
// after it gave up (here: none) can no longer reach the probe's finished query.
TEST(PulseMicrophonePermission, AServerThatNeverAnswersTheQueryCostsOnlyTheTimeOut) {
    test::PrivatePulseServer server;
    if (!server.isRunning()) DRAV_TIER_UNAVAILABLE(server.whyNot());
    constexpr std::uint32_t getServerInfo = 20;
    auto proxy = std::make_shared<UnansweringProxy>(server.address().substr(5), getServerInfo);
    Options options{std::nullopt, {proxy->address(), "", std::chrono::milliseconds(500)}};
    auto answer = std::make_shared<std::promise<bool>>();
    auto answered = answer->get_future();
    // Detached: a probe that hangs must fail this test, not hang the whole run.
    std::thread([answer, options, proxy] {
        answer->set_value(PulseMicrophonePermission::captureAvailable(options));
    }).detach();
    ASSERT_EQ(answered.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "the probe still waits for an answer that never comes";
    EXPECT_FALSE(answered.get());
}

// A capture check whose calls are numbered from 1 and each wait until the test answers that
// number: the test decides when every probe ends, and with what.
class HeldCheck {
public:
    bool operator()() {
        std::unique_lock lock(mutex_);
        const int call = ++calls_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return answers_.count(call) > 0; });
        return answers_[call];
    }
    PulseMicrophonePermission::CaptureCheck function() {
        return [this] { return (*this)(); };
    }
    void answer(int call, bool available) {
        std::lock_guard lock(mutex_);
        answers_[call] = available;
        changed_.notify_all();
    }
    bool waitForCall(int call) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return calls_ >= call; });
    }
    int calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int calls_ = 0;
    std::map<int, bool> answers_;
};

TEST(PulseMicrophonePermission, NotDeterminedUntilTheFirstProbeEnds) {
    HeldCheck check;
    PulseMicrophonePermission permission(check.function());
    ASSERT_TRUE(check.waitForCall(1));
    EXPECT_EQ(permission.authorizationStatus(), Status::notDetermined);
    check.answer(1, true);
    EXPECT_TRUE(test::eventually(
        [&] { return permission.authorizationStatus() != Status::notDetermined; }));
    EXPECT_EQ(permission.authorizationStatus(), Status::authorized);
}

TEST(PulseMicrophonePermission, AnOlderProbeEndingLastNeverOverwritesTheNewerAnswer) {
    HeldCheck check;
    check.answer(1, false);
    PulseMicrophonePermission permission(check.function());
    // Asked once the first probe runs, so that probe cannot answer this request.
    ASSERT_TRUE(check.waitForCall(1));
    std::promise<bool> older, newer;
    permission.requestAccess([&](bool granted) { older.set_value(granted); });
    ASSERT_TRUE(check.waitForCall(2));
    // Asked while the second probe runs: this one needs a probe of its own.
    permission.requestAccess([&](bool granted) { newer.set_value(granted); });
    // The newer probe is answered first: a microphone unplugged meanwhile.
    check.answer(3, false);
    check.answer(2, true);
    EXPECT_TRUE(older.get_future().get());
    EXPECT_FALSE(newer.get_future().get());
    EXPECT_EQ(permission.authorizationStatus(), Status::unknown);
}

std::size_t liveThreads() {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                      std::filesystem::directory_iterator{}));
}

TEST(PulseMicrophonePermission, ManyRequestsShareOneWorkerAndEveryCompletionRuns) {
    const std::size_t threadsBefore = liveThreads();
    HeldCheck check;
    check.answer(1, true);
    {
        PulseMicrophonePermission permission(check.function());
        std::mutex mutex;
        std::condition_variable answered;
        int completions = 0;
        const auto count = [&](bool) {
            std::lock_guard lock(mutex);
            ++completions;
            answered.notify_all();
        };
        ASSERT_TRUE(check.waitForCall(1));
        permission.requestAccess(count);
        ASSERT_TRUE(check.waitForCall(2));
        for (int i = 0; i < 49; ++i) permission.requestAccess(count);
        EXPECT_LE(liveThreads(), threadsBefore + 1);
        check.answer(2, true);
        check.answer(3, false);
        std::unique_lock lock(mutex);
        ASSERT_TRUE(
            answered.wait_for(lock, std::chrono::seconds(10), [&] { return completions == 50; }));
        // The 49 that waited were answered by one probe together.
        EXPECT_EQ(check.calls(), 3);
        EXPECT_EQ(permission.authorizationStatus(), Status::unknown);
    }
    EXPECT_LE(liveThreads(), threadsBefore);
}

}  // namespace
}  // namespace drav::platform
