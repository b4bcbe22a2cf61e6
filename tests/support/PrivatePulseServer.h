#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace drav::test {

// A PulseAudio daemon of our own with one null sink, for capture and playback tests; never the
// user's server. Sound played into the sink comes out of its monitor source, so a test can play a
// fixture and record it.
//
// We run as root in CI. Without --system the daemon only warns about root and then runs as a
// per-user daemon; HOME, XDG_* and PULSE_RUNTIME_PATH point into a temp folder so it reads no
// user's configuration, takes no user's socket or cookie, and -n loads no default script. The
// socket allows anonymous clients, so no cookie is needed either.
class PrivatePulseServer {
public:
    // Starts the daemon and waits (a few seconds at most) until it answers.
    PrivatePulseServer();
    ~PrivatePulseServer();
    PrivatePulseServer(const PrivatePulseServer&) = delete;
    PrivatePulseServer& operator=(const PrivatePulseServer&) = delete;

    // False when pulseaudio is not installed or did not come up; whyNot() says which.
    bool isRunning() const { return pid_ > 0; }
    const std::string& whyNot() const { return whyNot_; }

    // For PulseServer::address ("unix:/…/native").
    std::string address() const;
    static constexpr const char* sinkName = "drav_null";
    static constexpr const char* monitorName = "drav_null.monitor";

    // Plays a sound file into the null sink with paplay and waits until it was played.
    bool play(const std::filesystem::path& file) const;
    // Ends the daemon now, as a crashing server would.
    void kill();

private:
    TempDir dir_;
    pid_t pid_ = -1;
    std::string whyNot_;
};

// Runs a program (argv[0] a full path) with exactly the environment given, stdout and stderr
// appended to `log`; the child gets SIGTERM when the test program ends. -1 when fork failed.
pid_t spawnProgram(const std::vector<std::string>& args,
                   const std::vector<std::string>& environment, const std::filesystem::path& log);

// The path of an executable on $PATH, empty when there is none.
std::filesystem::path findProgram(const std::string& name);

}  // namespace drav::test
