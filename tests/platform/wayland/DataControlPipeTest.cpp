/*
 * Feeds readPipe() from a real pipe and checks the outcome and the bytes for each way a sender can
 * behave. Bytes come back only with a complete outcome; a timeout or an excess yields an empty
 * string, even when part of the data had arrived.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/wayland/DataControlPasteboard.h"

namespace drav {
namespace {

using namespace std::chrono_literals;
using platform::DataControlPasteboard;
using Outcome = DataControlPasteboard::PipeOutcome;

// Another program's clipboard arrives through a pipe: all of it, or nothing when its owner stalls
// or sends more than we take.
TEST(DataControlPipe, ReadsToTheEndWithinTheDeadlineAndTheCap) {
    const struct {
        const char* name;
        std::string sent;
        bool writerCloses;
        std::size_t maxBytes;
        Outcome outcome;
        std::string bytes;
    } cases[] = {
        {"all of it", "Привет 🐈", true, 64, Outcome::complete, "Привет 🐈"},
        {"nothing at all", "", true, 64, Outcome::complete, ""},
        {"exactly the cap", std::string(64, 'x'), true, 64, Outcome::complete,
         std::string(64, 'x')},
        {"one byte over the cap", std::string(65, 'x'), true, 64, Outcome::tooLarge, ""},
        {"an owner that never ends", "начало", false, 64, Outcome::timedOut, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        // Writing everything before reading works on one thread because these few bytes fit in the
        // pipe's buffer.
        ASSERT_EQ(write(fds[1], c.sent.data(), c.sent.size()), static_cast<ssize_t>(c.sent.size()));
        // Closing the only write end gives the reader its end of file. Left open, the pipe stays
        // silent after "начало" and the 200 ms deadline has to end the read.
        if (c.writerCloses) close(fds[1]);
        const auto read = DataControlPasteboard::readPipe(
            fds[0], std::chrono::steady_clock::now() + 200ms, c.maxBytes);
        if (!c.writerCloses) close(fds[1]);
        EXPECT_EQ(read.outcome, c.outcome);
        EXPECT_EQ(read.bytes, c.bytes);
    }
}

}  // namespace
}  // namespace drav
