#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/SpawnedProgram.h"

namespace drav::test {

// A headless sway with XWayland, as a real desktop would run it but with no screen and no input
// devices: keys come from virtual keyboards. sway refuses to run as root, so when the tests run
// as root the whole session (and the programs the tests start in it) runs as nobody (65534).
// Everything the session started is ended with it, the programs that left its process group
// included (they carry the session's marker in their environment).
class SwaySession {
public:
    static bool isInstalled();

    // Starts it and waits until both Wayland and XWayland take clients; throws
    // std::runtime_error otherwise.
    SwaySession();
    ~SwaySession();
    SwaySession(const SwaySession&) = delete;
    SwaySession& operator=(const SwaySession&) = delete;

    // A folder of the session's user for the test's files.
    const std::filesystem::path& state() const { return state_; }
    // The Wayland socket's absolute path, the X display, sway's IPC socket.
    const std::string& waylandDisplay() const { return waylandDisplay_; }
    const std::string& x11Display() const { return x11Display_; }
    const std::string& swaySocket() const { return swaySocket_; }

    // The user the session and its programs run as.
    uid_t user() const;
    // The environment of a program of the session; `extra` entries are added.
    std::vector<std::string> environment(const std::vector<std::string>& extra = {}) const;
    // The command line that runs `command` as the session's user.
    std::vector<std::string> asUser(const std::vector<std::string>& command) const;
    // Runs a sway command through its IPC; true when sway took it.
    bool swaymsg(const std::string& command) const;
    // Makes a file or folder the session user's.
    void hand(const std::filesystem::path& path) const;
    // A copy of `file` inside the session's folder, which the session user can reach wherever the
    // build tree lies (a checkout in root's home is closed to other users).
    std::string reachable(const std::filesystem::path& file) const;

private:
    void endEverything();

    std::filesystem::path state_;
    std::string marker_;
    std::string waylandDisplay_, x11Display_, swaySocket_;
    pid_t pid_ = -1;
};

}  // namespace drav::test
