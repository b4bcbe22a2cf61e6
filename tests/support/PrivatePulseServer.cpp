/*
 * Runs a PulseAudio daemon with a null sink in a temporary folder, apart from the user's own sound
 * server. The constructor finds the program, starts it and returns once its socket accepts a
 * connection; otherwise it leaves the reason in whyNot_. play() then runs paplay against that same
 * socket. Both programs go through spawnProgram, which hands back a pid that the caller must reap.
 */
#include "tests/support/PrivatePulseServer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

namespace drav::test {
namespace {

bool canConnect(const std::filesystem::path& socketPath) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies one byte less than the field holds into a zeroed structure, so the path stays
    // terminated.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// This is the whole environment of the child, not an addition to the test's own, so no setting of
// the user's session leaks in.
std::vector<std::string> privateEnvironment(const std::filesystem::path& dir) {
    return {"HOME=" + dir.string(),
            "XDG_RUNTIME_DIR=" + (dir / "xdg").string(),
            "XDG_CONFIG_HOME=" + (dir / "config").string(),
            "PULSE_RUNTIME_PATH=" + (dir / "run").string(),
            "PULSE_STATE_PATH=" + (dir / "state").string(),
            "PATH=/usr/bin:/bin"};
}

}  // namespace

// Returns the child's pid, or -1 when the fork failed. A failed exec shows only later, as exit
// status 127. The first argument must be a path, because execve does not search PATH.
pid_t spawnProgram(const std::vector<std::string>& args,
                   const std::vector<std::string>& environment, const std::filesystem::path& log) {
    // Everything the child needs is built before the fork: after it only system calls run.
    std::vector<char*> argv;
    // The pointers borrow the callers' strings, which stay alive through the fork. The cast only
    // satisfies execve's signature, which does not write to them.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    // The parent leaves here, with a pid or with -1; everything below runs in the child.
    if (pid != 0) return pid;
    // A daemon must not outlive a test program that crashed.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Close-on-exec drops this descriptor in the new program, while the copies made by dup2 stay
    // open. Appending keeps the output of earlier runs that used the same log.
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (out >= 0) {
        ::dup2(out, 1);
        ::dup2(out, 2);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
}

// Returns the first executable match in PATH order, or an empty path when there is none.
std::filesystem::path findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

PrivatePulseServer::PrivatePulseServer() {
    const std::filesystem::path program = findProgram("pulseaudio");
    if (program.empty()) {
        whyNot_ = "pulseaudio is not installed";
        return;
    }
    for (const char* sub : {"xdg", "config", "run", "state"}) {
        std::filesystem::create_directories(dir_.path() / sub);
        std::filesystem::permissions(dir_.path() / sub, std::filesystem::perms::owner_all);
    }
    const auto socketPath = dir_.path() / "native";
    // The daemon stays in the foreground, so this pid is the daemon itself and can be signalled
    // and waited for.
    pid_ = spawnProgram(
        {program.string(), "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
         "--use-pid-file=no", "--log-target=stderr", "--log-level=error", "-L",
         "module-native-protocol-unix socket=" + socketPath.string() + " auth-anonymous=1", "-L",
         std::string("module-null-sink sink_name=") + sinkName + " rate=44100 channels=1"},
        privateEnvironment(dir_.path()), dir_.path() / "daemon.log");
    if (pid_ <= 0) {
        pid_ = -1;
        whyNot_ = "fork failed";
        return;
    }
    // Start-up, not a measured delay: the daemon needs a moment to open its socket.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        // A successful connection is the test of readiness, since the socket file alone would not
        // prove that anyone is listening.
        if (canConnect(socketPath)) return;
        int status = 0;
        // A match means the child has ended and is now reaped. Its pid may be reused, so it is
        // forgotten at once and kill() will not signal a stranger.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            whyNot_ = "pulseaudio exited at start";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill();
    whyNot_ = "pulseaudio did not open its socket";
}

PrivatePulseServer::~PrivatePulseServer() {
    kill();
}

void PrivatePulseServer::kill() {
    // Makes a second call harmless, such as the destructor's after a test has killed the daemon.
    // It also keeps -1 away from ::kill, where it would mean every process we may signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

std::string PrivatePulseServer::address() const {
    // Must name the same socket file that the constructor gave to the daemon.
    return "unix:" + (dir_.path() / "native").string();
}

// Blocks until paplay ends, with no time limit. Only exit status 0 gives true: death by a signal
// or a failed exec gives false.
bool PrivatePulseServer::play(const std::filesystem::path& file) const {
    const std::filesystem::path program = findProgram("paplay");
    if (program.empty() || !isRunning()) return false;
    const pid_t pid = spawnProgram({program.string(), "--server=" + address(),
                                    std::string("--device=") + sinkName, file.string()},
                                   privateEnvironment(dir_.path()), dir_.path() / "paplay.log");
    if (pid <= 0) return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace drav::test
