/*
 * Checks the channel through which a second start of the program hands its messages to the first.
 * The first claims a folder, which gives it the lock, and then listens on a socket there; others
 * send to the same folder. Received messages pass through the fake queue, so a test has to run
 * that queue before it looks at `received`. Tests that need another process or user start a fresh
 * copy of this binary and pass the folder in an environment variable.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/InstanceChannel.h"
#include "platform/fake/FakePlatform.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"
#include "tests/support/UnixConnection.h"

namespace drav::platform {
namespace {

class InstanceChannelTest : public testing::Test {
protected:
    // A short path: Unix socket paths have room for 107 bytes only.
    void SetUp() override {
        ASSERT_EQ(chmod(temp.path().c_str(), 0700), 0);
        folder = temp / "run";
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    }

    // Collects what the listening channel receives.
    void listenOn(InstanceChannel& channel) {
        // The handler captures the fixture, which outlives the channels that the test bodies hold
        // as locals.
        ASSERT_TRUE(channel.listen(
            fake.queue(), [this](const std::string& message) { received.push_back(message); }));
    }

    FakePlatform fake;
    test::TempDir temp;
    std::filesystem::path folder;
    std::vector<std::string> received;
};

// Where the second start below finds the first one's lock and socket.
constexpr const char* secondStartFolder = "DRAV_TEST_SECOND_START_FOLDER";

// The second start: run by the test after it in a fresh copy of this binary, a process of its own
// as a real second start is.
TEST(InstanceChannelSecondStart, DISABLED_CannotClaimAndHandsItsMessagesToTheFirst) {
    // The DISABLED_ prefix keeps this out of ordinary runs. If it is forced to run without the
    // variable, it fails here before the null folder is used.
    const char* folder = std::getenv(secondStartFolder);
    if (!folder) GTEST_FAIL() << "runs inside the test after it only";
    // A null result means that another process holds the lock.
    EXPECT_EQ(InstanceChannel::claim(folder), nullptr) << "the second process got the lock too";
    std::string error;
    EXPECT_TRUE(InstanceChannel::send(folder, "reopen", &error)) << error;
    EXPECT_TRUE(InstanceChannel::send(folder, "url dravik://oauth/yandex?code=1", &error)) << error;
}

TEST_F(InstanceChannelTest, ASecondProcessCannotClaimAndHandsItsMessagesToTheFirst) {
    const auto first = InstanceChannel::claim(folder);
    ASSERT_NE(first, nullptr);
    listenOn(*first);
    // The fresh copy shares no memory with this process, so the environment carries the folder to
    // it.
    test::runTestInFreshCopy("InstanceChannelSecondStart.*",
                             {std::string(secondStartFolder) + "=" + folder.string()});
    ASSERT_TRUE(fake.queue().runUntil([this] { return received.size() == 2; }));
    // Both messages must arrive, in the order they were sent.
    EXPECT_EQ(received, (std::vector<std::string>{"reopen", "url dravik://oauth/yandex?code=1"}));
}

TEST_F(InstanceChannelTest, ASecondStartWaitsForAFirstThatIsStillStartingUp) {
    const auto first = InstanceChannel::claim(folder);
    ASSERT_NE(first, nullptr);
    std::thread late([&] {
        // For about 200 ms the lock is held but nobody listens, so send has to keep trying and not
        // give up at its first failed attempt.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        listenOn(*first);
    });
    std::string error;
    EXPECT_TRUE(InstanceChannel::send(folder, "reopen", &error)) << error;
    // Joined before the queue runs and before `first` is destroyed, as the thread uses both.
    late.join();
    ASSERT_TRUE(fake.queue().runUntil([this] { return received.size() == 1; }));
}

TEST_F(InstanceChannelTest, MessagesOverFourKibibytesAreRefusedAtBothEnds) {
    const auto first = InstanceChannel::claim(folder);
    ASSERT_NE(first, nullptr);
    listenOn(*first);
    std::string error;
    // 4097 bytes are one more than the cap; the 4096 sent at the end of the test just fit.
    EXPECT_FALSE(InstanceChannel::send(folder, std::string(4097, 'x'), &error));
    EXPECT_FALSE(error.empty());

    // A peer that writes past the cap itself gets no answer and delivers nothing.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (folder / "instance.sock").string();
    // The extra byte copies the terminating zero; the short path from SetUp keeps this within
    // sun_path.
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string big(5000, 'y');
    // Writes straight to the socket, past the size check in InstanceChannel::send, to reach the
    // check of the listening end. MSG_NOSIGNAL turns a write to a closed peer into an error
    // instead of a SIGPIPE.
    EXPECT_GT(::send(fd, big.data(), big.size(), MSG_NOSIGNAL), 0);
    // Marks the end of the message but leaves the reading side open for a possible reply.
    shutdown(fd, SHUT_WR);
    char reply[8];
    // Accepts 0 for an orderly close and -1 for a reset, which can happen when the peer closes
    // with data still unread.
    EXPECT_LE(recv(fd, reply, sizeof reply, 0), 0);
    close(fd);

    // Sent after both refusals, this shows that the listener still works; as the only entry in
    // `received`, it also shows that the oversized data was not delivered.
    EXPECT_TRUE(InstanceChannel::send(folder, std::string(4096, 'z'), &error)) << error;
    ASSERT_TRUE(fake.queue().runUntil([this] { return !received.empty(); }));
    EXPECT_EQ(received, std::vector<std::string>{std::string(4096, 'z')});
}

TEST_F(InstanceChannelTest, SilentPeersNeverDelayARealSecondStart) {
    const auto first = InstanceChannel::claim(folder);
    ASSERT_NE(first, nullptr);
    listenOn(*first);
    // The vector keeps the connections open for the whole test.
    std::vector<test::UnixConnection> silent;
    for (int i = 0; i < 10; ++i) {
        silent.emplace_back(folder / "instance.sock");
        ASSERT_TRUE(silent.back().isConnected());
    }
    // One more that has started its message and stalls halfway.
    const test::UnixConnection halfway(folder / "instance.sock");
    ASSERT_TRUE(halfway.isConnected());
    // 13 is the full length of this text, so the whole fragment is sent, but no end of message
    // follows.
    ASSERT_EQ(::send(halfway.fd(), "url dravik://", 13, MSG_NOSIGNAL), 13);

    const auto started = std::chrono::steady_clock::now();
    std::string error;
    EXPECT_TRUE(InstanceChannel::send(folder, "reopen", &error)) << error;
    // A listener that waited for its peers one after another would first have to sit out the
    // silent ones.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    ASSERT_TRUE(fake.queue().runUntil([this] { return !received.empty(); }));
    EXPECT_EQ(received, std::vector<std::string>{"reopen"});

    // The stalled ones get no answer once their time is up, and deliver nothing.
    char reply[8];
    // Blocks until the listener closes the connection; 0 means it closed without sending a reply.
    EXPECT_EQ(recv(halfway.fd(), reply, sizeof reply, 0), 0);
    // The condition never holds, so the queue runs for the whole 100 ms and a stray message gets
    // its chance to arrive.
    fake.queue().runUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(received.size(), 1u);
}

TEST_F(InstanceChannelTest, TheLockAndSocketPassOnWhenTheFirstEnds) {
    auto first = InstanceChannel::claim(folder);
    ASSERT_NE(first, nullptr);
    listenOn(*first);
    // Destroying the channel must release the lock and stop the listening, otherwise the claim
    // below would return null.
    first.reset();
    std::string error;
    // With no waiting time, send gives up at once and does not wait for a first that might still
    // be starting up.
    EXPECT_FALSE(InstanceChannel::send(folder, "reopen", &error, std::chrono::milliseconds(0)));

    const auto second = InstanceChannel::claim(folder);
    ASSERT_NE(second, nullptr);
    listenOn(*second);
    EXPECT_TRUE(InstanceChannel::send(folder, "reopen", &error)) << error;
    ASSERT_TRUE(fake.queue().runUntil([this] { return received.size() == 1; }));
}

// Where the stranger below finds the channel it tries to talk to.
constexpr const char* strangerFolder = "DRAV_TEST_STRANGER_FOLDER";

// Another user: run by the test after it in a fresh copy of this binary, as root, which it leaves.
TEST(InstanceChannelStranger, DISABLED_IsNotHeard) {
    const char* folder = std::getenv(strangerFolder);
    if (!folder) GTEST_FAIL() << "runs inside the test after it only";
    // The group changes first, because after setuid the process no longer has the right to change
    // it.
    ASSERT_EQ(setgid(65534), 0);
    ASSERT_EQ(setuid(65534), 0);
    std::string error;
    EXPECT_FALSE(InstanceChannel::send(folder, "reopen", &error)) << "a stranger was heard";
}

TEST_F(InstanceChannelTest, PeersOfAnotherUserAreNotHeard) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const auto first = InstanceChannel::claim(folder);
    ASSERT_NE(first, nullptr);
    listenOn(*first);
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    ASSERT_EQ(chmod((folder / "instance.sock").c_str(), 0777), 0);
    test::runTestInFreshCopy("InstanceChannelStranger.*",
                             {std::string(strangerFolder) + "=" + folder.string()});
    fake.queue().runUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_TRUE(received.empty());
}

TEST_F(InstanceChannelTest, TheFolderIsMadePrivateAndAForeignOneIsRefused) {
    // The channel's folder is `drav` inside XDG_RUNTIME_DIR, so this keeps the test away from the
    // real one.
    test::ScopedEnvironment runtime("XDG_RUNTIME_DIR", temp.path().string());
    std::string error;
    const auto made = InstanceChannel::folder(&error);
    ASSERT_TRUE(made) << error;
    EXPECT_EQ(*made, temp / "drav");
    struct stat info {};
    ASSERT_EQ(stat(made->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Ours but open to others: narrowed, never widened.
    for (const auto& [before, after] : {std::pair{0755, 0700}, std::pair{0511, 0500}}) {
        // Only group and other bits are taken away: 0755 becomes 0700, while 0511 becomes 0500
        // because the owner's missing write bit is not added.
        ASSERT_EQ(chmod(made->c_str(), before), 0);
        EXPECT_EQ(InstanceChannel::folder(&error), *made) << error;
        ASSERT_EQ(stat(made->c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, static_cast<unsigned>(after));
    }
    // Undoes the 0500 of the last round, so the steps below start from an ordinary private folder.
    ASSERT_EQ(chmod(made->c_str(), 0700), 0);

    if (geteuid() == 0) {
        // Giving a folder to another user takes root, so other runs leave this part out.
        ASSERT_EQ(chown(made->c_str(), 65534, 65534), 0);
        EXPECT_FALSE(InstanceChannel::folder(&error)) << "another user's folder is not ours";
        EXPECT_NE(error.find("not a private folder"), std::string::npos) << error;
        ASSERT_EQ(stat(made->c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 65534u) << "and it is left as it is";
    }

    std::filesystem::remove(*made);
    // The link leads to a private folder of our own, so the link itself is the only reason for the
    // refusal.
    std::filesystem::create_directory_symlink(temp / "run", *made);
    EXPECT_FALSE(InstanceChannel::folder(&error)) << "a symbolic link is not our folder";
}

}  // namespace
}  // namespace drav::platform
