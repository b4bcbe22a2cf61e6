// The hand-over program the compositor's key bindings run: it passes the word to the running
// program and links nothing that would make every key press start slowly.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/HotkeyHandOver.h"
#include "platform/InstanceChannel.h"
#include "platform/fake/FakePlatform.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/SpawnedProgram.h"
#include "tests/support/TempDir.h"

namespace drav {
namespace {

using platform::InstanceChannel;

// A test's temporary folder plays two parts: programs started through run() get it as
// XDG_RUNTIME_DIR, and their output goes to `out` inside it, where printed() reads it back.
class HotkeyHandOverTest : public testing::Test {
protected:
    // A runtime folder must be open to its user alone, so the mode is set outright and does not
    // depend on how the temporary folder was made. A failure here skips the test's body.
    void SetUp() override { ASSERT_EQ(chmod(runtime.path().c_str(), 0700), 0); }

    // Runs `program` with `arguments` as the compositor would; its exit status.
    int run(const std::vector<std::string>& command) {
        // The variable points the child at this test's folder, so it meets the instance claimed
        // there, if there is one.
        test::SpawnedProgram program(command, {"XDG_RUNTIME_DIR=" + runtime.path().string()},
                                     runtime / "out");
        return program.waitForExit();
    }
    // Reads the file anew at each call, so it gives the latest run's output. Streamed after an
    // expectation, it is read just when that expectation fails.
    std::string printed() const { return platform::readFile(runtime / "out"); }

    platform::FakePlatform fake;
    test::TempDir runtime;
};

// The test itself is the running instance: it claims the channel in the shared folder, then starts
// both binaries against it and compares what arrives.
TEST_F(HotkeyHandOverTest, BothProgramsHandPressAndReleaseToTheRunningInstance) {
    // The folder both programs look in, found as they find it.
    const test::ScopedEnvironment sameRuntime("XDG_RUNTIME_DIR", runtime.path().string());
    std::string error;
    const auto folder = InstanceChannel::folder(&error);
    ASSERT_TRUE(folder) << error;
    const auto channel = InstanceChannel::claim(*folder);
    ASSERT_NE(channel, nullptr);
    std::vector<std::string> received;
    ASSERT_TRUE(
        channel->listen(fake.queue(), [&](const std::string& m) { received.push_back(m); }));

    for (const char* program : {DRAV_HOTKEY_BINARY, DRAV_BINARY}) {
        SCOPED_TRACE(program);
        received.clear();
        EXPECT_EQ(run({program, "--press"}), 0) << printed();
        EXPECT_EQ(run({program, "--release"}), 0) << printed();
        // The children have exited by now, but the listener runs on the fake queue, so the queue
        // must be run before the messages show in `received`.
        ASSERT_TRUE(fake.queue().runUntil([&] { return received.size() == 2; }));
        // Comparing whole lists checks the order too: a release ahead of its press fails.
        EXPECT_EQ(received, (std::vector<std::string>{InstanceChannel::hotkeyPressMessage,
                                                      InstanceChannel::hotkeyReleaseMessage}));
    }
}

TEST_F(HotkeyHandOverTest, WithoutARunningProgramOrWithAnotherArgumentItFailsAndSaysWhy) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string printed;
    };
    // No instance is claimed in this test, so a well-formed `--press` ends with 1. Wrong usage
    // ends with 2, also for two arguments that are each valid alone.
    const Case cases[] = {
        {{"--press"}, 1, "the hotkey needs the running program"},
        {{}, 2, "usage:"},
        {{"--help"}, 2, "usage:"},
        {{"--press", "--release"}, 2, "usage:"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> command = {DRAV_HOTKEY_BINARY};
        command.insert(command.end(), c.arguments.begin(), c.arguments.end());
        SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments[0]);
        // Without this, text left by the case before could satisfy the search below.
        std::filesystem::remove(runtime / "out");
        EXPECT_EQ(run(command), c.status);
        EXPECT_NE(printed().find(c.printed), std::string::npos) << printed();
    }
}

// The dynamic loader lists what the program would load, without running it.
TEST_F(HotkeyHandOverTest, LoadsOnlyTheCAndCxxRuntimes) {
    test::SpawnedProgram loader({DRAV_HOTKEY_BINARY}, {"LD_TRACE_LOADED_OBJECTS=1"},
                                runtime / "out");
    ASSERT_EQ(loader.waitForExit(), 0) << printed();
    // The sanitizer build adds its two runtimes.
    const std::set<std::string> allowed = {"linux-vdso.so.1", "libstdc++.so.6", "libm.so.6",
                                           "libgcc_s.so.1",   "libc.so.6",      "libasan.so.8",
                                           "libubsan.so.1"};
    std::istringstream lines(printed());
    int libraries = 0;
    for (std::string name; lines >> name;) {
        // In a line such as `libc.so.6 => /lib/libc.so.6 (0x...)` the first word is the name; the
        // rest is read and dropped.
        std::string rest;
        std::getline(lines, rest);
        // The loader lists itself too, under a name that differs between architectures, so a part
        // of the name is matched.
        if (name.find("ld-linux") != std::string::npos) continue;
        ++libraries;
        EXPECT_TRUE(allowed.contains(name)) << "loads " << name;
    }
    // An empty listing would pass the loop without checking anything.
    EXPECT_GT(libraries, 0) << printed();
}

}  // namespace
}  // namespace drav
