#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>

#include "platform/audio/PulseMicrophonePermission.h"
#include "tests/support/Eventually.h"
#include "tests/support/PrivatePulseServer.h"
#include "tests/support/TempDir.h"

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
        {"a readable stand-in file", {file, {noServer}}, true},
        {"a missing stand-in file", {dir.path() / "none.wav", {noServer}}, false},
        {"no server", {std::nullopt, {noServer}}, false},
    });
}

TEST(PulseMicrophonePermission, AuthorizedExactlyWhenTheServerHasTheSource) {
    test::PrivatePulseServer server;
    if (!server.isRunning()) GTEST_SKIP() << server.whyNot();
    const test::TempDir dir;
    expectAnswers({
        {"a server with a source", {std::nullopt, {server.address()}}, true},
        {"a named source that is not there",
         {std::nullopt, {server.address(), "no_such_source"}},
         false},
        {"a missing stand-in file beside a working server",
         {dir.path() / "none.wav", {server.address()}},
         false},
    });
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
