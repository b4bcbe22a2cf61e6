#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include "history/HistoryStore.h"
#include "platform/fake/FakePlatform.h"
#include "tests/history/HistoryTestSupport.h"

namespace drav {
namespace {

std::string textOf(int n) {
    // Long enough that a kill often lands inside a write.
    return "диктовка " + std::to_string(n) + " " +
           std::string(static_cast<std::size_t>(n % 7) * 300, 'x');
}

// A child adds entries and reports each id the store has committed; it is killed without
// warning mid-stream. Every reported entry must be whole after reopening.
TEST(HistoryCrashSafety, EveryCommittedEntrySurvivesAKill) {
    platform::FakePlatform platform;
    const auto path = platform.paths().dataDirectory() / "history.db";

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        HistoryStore store;
        for (int n = 0;; ++n) {
            auto entry = test::makeEntry(textOf(n), platform.clock().now());
            entry.promptTokens = n;
            store.add(entry);
            // Listed only once the row was written.
            if (store.entries.get().empty() || store.entries.get().front().id != entry.id) continue;
            const std::string line = entry.id.text() + " " + std::to_string(n) + "\n";
            if (::write(fds[1], line.data(), line.size()) != static_cast<ssize_t>(line.size()))
                ::_exit(1);
        }
    }
    ::close(fds[1]);

    // Read reports until enough have come, then kill; keep what was already in the pipe.
    std::string received;
    char buffer[4096];
    bool killed = false;
    for (;;) {
        const ssize_t count = ::read(fds[0], buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        received.append(buffer, static_cast<std::size_t>(count));
        if (!killed && std::count(received.begin(), received.end(), '\n') >= 600) {
            ::kill(child, SIGKILL);
            killed = true;
        }
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

    std::map<std::string, int> reported;
    std::size_t begin = 0;
    for (std::size_t end; (end = received.find('\n', begin)) != std::string::npos;
         begin = end + 1) {
        const auto line = received.substr(begin, end - begin);
        reported[line.substr(0, 36)] = std::stoi(line.substr(37));
    }
    ASSERT_GE(reported.size(), 600u);

    test::RawDatabase raw(path);
    EXPECT_EQ(raw.text("PRAGMA integrity_check;"), "ok");
    HistoryDB db(path);
    std::map<std::string, HistoryEntry> stored;
    for (auto& entry : db.fetch(1000000, 0)) stored.emplace(entry.id.text(), entry);
    for (const auto& [id, n] : reported) {
        SCOPED_TRACE(n);
        const auto found = stored.find(id);
        ASSERT_NE(found, stored.end());
        EXPECT_EQ(found->second.text, textOf(n));
        EXPECT_EQ(found->second.promptTokens, n);
        EXPECT_EQ(found->second.modelUsed, "Быстрая");
    }
}

}  // namespace
}  // namespace drav
