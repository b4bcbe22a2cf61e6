#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace drav::test {

// Starts a program with exactly this environment, stdin from `inputFd` (or /dev/null when -1),
// stdout and stderr appended to `output`. Its pid, or -1 when it could not be started.
pid_t spawnWithOutput(const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment,
                      const std::filesystem::path& output, int inputFd = -1);

// A program started as above with stdin a pipe the test writes to. Killed at the end if it still
// runs.
class SpawnedProgram {
public:
    SpawnedProgram(const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment,
                   const std::filesystem::path& output);
    ~SpawnedProgram();
    SpawnedProgram(const SpawnedProgram&) = delete;
    SpawnedProgram& operator=(const SpawnedProgram&) = delete;

    bool started() const { return pid_ > 0; }
    // Writes a line to the program's stdin.
    void say(const std::string& line);
    void signal(int number);
    // Whether a library whose file name holds `name` is mapped into the running program.
    bool hasLoaded(const std::string& name) const;
    // The exit status once it ended within the limit; -1 otherwise.
    int waitForExit(std::chrono::milliseconds limit = std::chrono::seconds(10));

private:
    pid_t pid_ = -1;
    int input_ = -1;
    bool exited_ = false;
};

}  // namespace drav::test
