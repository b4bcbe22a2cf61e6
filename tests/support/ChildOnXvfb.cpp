#include "tests/support/ChildOnXvfb.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/Files.h"
#include "tests/support/TempDir.h"
#include "tests/support/XvfbServer.h"

namespace drav::test {

void runChildOnXvfb(const std::string& filter, const char* childVariable) {
    if (std::getenv(childVariable)) GTEST_SKIP() << "the copy runs the child test only";
    if (!XvfbServer::isInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    XvfbServer xvfb;
    TempDir temp;
    const auto output = temp / "child.log";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> arguments{self, "--gtest_filter=" + filter};
    std::vector<std::string> environment{"DISPLAY=" + xvfb.displayName(),
                                         std::string(childVariable) + "=1",
                                         "PATH=" + std::string(std::getenv("PATH"))};
    if (const char* asan = std::getenv("ASAN_OPTIONS"))
        environment.push_back(std::string("ASAN_OPTIONS=") + asan);
    // For the sanitizer build: leaks of system libraries are not ours to mend.
    environment.push_back("LSAN_OPTIONS=suppressions=" DRAV_LSAN_SUPPRESSIONS);
    std::vector<char*> argv, envp;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    const std::string log = platform::readFile(output);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
    EXPECT_NE(log.find("[  PASSED  ] 1 test"), std::string::npos) << log;
}

}  // namespace drav::test
