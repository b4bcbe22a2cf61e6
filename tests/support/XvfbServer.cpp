/*
 * Runs helper programs and a private X server for tests. The constructor spawns Xvfb with a pipe
 * as descriptor 3 and reads the display number from it, which doubles as the signal that the
 * server is ready. stop() ends and reaps the process; the constructor's failure path, the
 * destructor and tests share it.
 */
#include "tests/support/XvfbServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

extern char** environ;

namespace drav::test {
namespace {

// Spawns with stdout and stderr on /dev/null; `keepFd`, when given, becomes descriptor 3.
pid_t spawn(const std::vector<std::string>& arguments, int keepFd = -1) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The pipe's own descriptors are close-on-exec, but the copy made by dup2 is not, so the child
    // keeps exactly this one.
    if (keepFd >= 0) posix_spawn_file_actions_adddup2(&actions, keepFd, 3);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

int waitFor(pid_t pid) {
    int status = 0;
    // A signal can interrupt the wait while the child still runs, so only other errors end it.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

bool programExists(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "/usr/bin:/bin";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        // Takes one folder off the front: "/a:/b" gives "/a" and leaves "/b". Without a colon,
        // substr takes all that is left and the loop ends after this round.
        const std::string dir = rest.substr(0, colon);
        rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
        if (!dir.empty() && ::access((std::filesystem::path(dir) / name).c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

int runProgram(const std::vector<std::string>& arguments) {
    const pid_t pid = spawn(arguments);
    return pid < 0 ? -1 : waitFor(pid);
}

bool XvfbServer::isInstalled() {
    return programExists("Xvfb");
}

XvfbServer::XvfbServer(const std::string& screen) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // -displayfd: the server picks a free display number and writes it once it is ready.
    pid_ =
        spawn({"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0", screen},
              fds[1]);
    ::close(fds[1]);
    std::string number;
    // The parent has closed its write end by now, so if Xvfb dies, read returns 0 instead of
    // waiting on.
    pollfd ready = {fds[0], POLLIN, 0};
    // The number may arrive in pieces, such as "9" and then "9\n"; only the newline shows it is
    // complete.
    while (pid_ > 0 && (number.empty() || number.back() != '\n')) {
        // The 20 seconds apply to each wait, not to the whole start.
        if (::poll(&ready, 1, 20000) <= 0) break;
        char buffer[32];
        const ssize_t count = ::read(fds[0], buffer, sizeof buffer);
        if (count <= 0) break;
        number.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fds[0]);
    if (number.empty() || number.back() != '\n') {
        // A constructor that throws gets no destructor call, so the process has to be ended here.
        stop();
        throw std::runtime_error("Xvfb did not start");
    }
    number.pop_back();
    displayName_ = ":" + number;
}

XvfbServer::~XvfbServer() {
    stop();
}

void XvfbServer::stop() {
    if (pid_ <= 0) return;
    // Xvfb can miss a SIGTERM that lands just before it goes to sleep (for up to ten minutes), so
    // it is asked again and, in the end, killed, taking its lock file and socket with it.
    for (int attempt = 0; attempt < 30; ++attempt) {
        // Sent on attempts 0, 5, 10 and so on, six times at half-second steps over about three
        // seconds.
        if (attempt % 5 == 0) ::kill(pid_, SIGTERM);
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // Marks the process as gone, so a later stop(), such as the destructor's, does
            // nothing.
            pid_ = -1;
            return;
        }
        ::usleep(100 * 1000);
    }
    ::kill(pid_, SIGKILL);
    waitFor(pid_);
    pid_ = -1;
    // A killed server cannot delete its own files. For ":7" they are /tmp/.X7-lock and
    // /tmp/.X11-unix/X7. The name is still empty when startup failed, and then there is no number
    // to go by.
    if (!displayName_.empty()) {
        const std::string number = displayName_.substr(1);
        std::error_code ignored;
        std::filesystem::remove("/tmp/.X" + number + "-lock", ignored);
        std::filesystem::remove("/tmp/.X11-unix/X" + number, ignored);
    }
}

}  // namespace drav::test
