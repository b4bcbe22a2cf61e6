#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/Files.h"
#include "tests/support/SpawnedProgram.h"
#include "tests/support/TempDir.h"

namespace drav::test {
namespace {

// Long enough for any body on a loaded machine, short enough that a stuck child fails its test
// instead of the whole binary's time limit.
constexpr auto childDeadline = std::chrono::seconds(60);

std::string stillRunningAtDeadline() {
    return "still running after " + std::to_string(childDeadline.count()) + " s";
}

// Where a stuck child waits, so a failure says more than "timed out".
std::string whereItWaits(pid_t pid) {
    std::ostringstream text;
    for (const char* file : {"wchan", "syscall"}) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
        std::string word;  // the wait channel, or the system call's number
        in >> word;
        text << ' ' << file << '=' << (word.empty() ? "?" : word);
    }
    return text.str();
}

}  // namespace

std::string runInChild(const std::function<std::string()>& body) {
    int fds[2];
    // Close-on-exec: a program another thread starts meanwhile must not keep the pipe open.
    if (::pipe2(fds, O_CLOEXEC) != 0) return "pipe failed";
    const pid_t pid = ::fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        ::close(fds[0]);
        std::string result;
        try {
            result = body();
        } catch (const std::exception& e) {
            result = std::string("threw: ") + e.what();
        } catch (...) {
            result = "threw something";
        }
        std::string_view rest = result;
        while (!rest.empty()) {
            const ssize_t written = ::write(fds[1], rest.data(), rest.size());
            if (written <= 0) break;
            rest.remove_prefix(static_cast<std::size_t>(written));
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string result;
    bool stuck = false;
    const auto deadline = std::chrono::steady_clock::now() + childDeadline;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        pollfd ready{fds[0], POLLIN, 0};
        const int polled = left > 0 ? ::poll(&ready, 1, static_cast<int>(left)) : 0;
        if (polled < 0 && errno == EINTR) continue;
        if (polled == 0) {
            stuck = true;
            break;
        }
        const ssize_t count = ::read(fds[0], buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        result.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fds[0]);
    std::string waits;
    if (stuck) {
        waits = whereItWaits(pid);
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (stuck) return "the child was " + stillRunningAtDeadline() + " (" + waits + " ): " + result;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child died: " + result;
    return result;
}

FreshCopyRun runFreshCopy(const std::string& filter, const std::vector<std::string>& environment) {
    TempDir temp;
    const auto output = temp / "child.log";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> variables = environment;
    variables.push_back("PATH=" + std::string(std::getenv("PATH")));
    if (const char* asan = std::getenv("ASAN_OPTIONS"))
        variables.push_back(std::string("ASAN_OPTIONS=") + asan);
    // For the sanitizer build: leaks of system libraries are not ours to mend.
    variables.push_back("LSAN_OPTIONS=suppressions=" DRAV_LSAN_SUPPRESSIONS);
    FreshCopyRun run;
    {
        // The tests a copy runs are disabled in the binary's own run, so it never lists them as
        // skipped.
        SpawnedProgram copy({self, "--gtest_filter=" + filter, "--gtest_also_run_disabled_tests"},
                            variables, output);
        if (!copy.started()) return {-1, "cannot start " + self};
        run.status = copy.waitForExit(childDeadline);
    }
    run.output = platform::readFile(output);
    if (run.status == -1) run.output = stillRunningAtDeadline() + ", killed: " + run.output;
    return run;
}

void runTestInFreshCopy(const std::string& filter, const std::vector<std::string>& environment) {
    const auto run = runFreshCopy(filter, environment);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
}

}  // namespace drav::test
