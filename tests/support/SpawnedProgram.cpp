/*
 * Starts child programs with posix_spawn and controls one of them through its pid and the write
 * end of its stdin pipe. The constructor makes the pipe and hands its read end to
 * spawnWithOutput(); say() writes into the other end. waitForExit() records that the child was
 * reaped, which tells the destructor whether there is still a process to kill.
 */
#include "tests/support/SpawnedProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

namespace drav::test {

pid_t spawnWithOutput(const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment,
                      const std::filesystem::path& output, int inputFd) {
    std::vector<char*> argv, envp;
    // posix_spawn wants char* arrays ending in a null pointer. They point into the caller's
    // strings, which outlive the call. The first argument names the program, so the list must not
    // be empty.
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (inputFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, inputFd, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    // File actions run in the order added: stdout must be open before stderr is made a copy of it.
    // Sharing one open file keeps both streams in sequence.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

SpawnedProgram::SpawnedProgram(const std::vector<std::string>& arguments,
                               const std::vector<std::string>& environment,
                               const std::filesystem::path& output) {
    int fds[2];
    // Close-on-exec keeps the write end out of the child, which would otherwise never see end of
    // file on its stdin. The copy dup2 puts on descriptor 0 does not inherit the flag.
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = spawnWithOutput(arguments, environment, output, fds[0]);
    // The child has its own copy of the read end.
    close(fds[0]);
    input_ = fds[1];
}

SpawnedProgram::~SpawnedProgram() {
    if (input_ >= 0) close(input_);
    // A reaped pid may already belong to another process, so it is left alone. Otherwise waitpid
    // after the kill keeps a zombie from staying behind.
    if (pid_ > 0 && !exited_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

void SpawnedProgram::say(const std::string& line) {
    const std::string bytes = line + "\n";
    [[maybe_unused]] const auto written = write(input_, bytes.data(), bytes.size());
}

void SpawnedProgram::signal(int number) {
    if (pid_ > 0) kill(pid_, number);
}

bool SpawnedProgram::hasLoaded(const std::string& name) const {
    // Each mapped file's path ends its line in this list, so a substring search finds it.
    std::ifstream maps("/proc/" + std::to_string(pid_) + "/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(name) != std::string::npos) return true;
    return false;
}

int SpawnedProgram::waitForExit(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            // A death by signal is reported as shells do: SIGTERM, 15, gives 143.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        // Checked after waitpid, so even a limit of zero looks at the child once.
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace drav::test
