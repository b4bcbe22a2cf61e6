/*
 * Starts programs without a shell and checks the form of URLs. A successful spawn leaves the child
 * to a detached thread, which waits for it and reports its exit status. A failed spawn is reported
 * to the caller directly and starts no thread.
 */
#include "platform/Launcher.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <thread>

extern char** environ;

namespace drav::platform {

bool launchDetached(const std::vector<std::string>& arguments, std::string* error,
                    std::function<void(int exitStatus)> onExit) {
    if (arguments.empty()) {
        if (error) *error = "nothing to start";
        return false;
    }
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // The program ignores SIGPIPE; what it starts gets the default back.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Without this flag the signal set above would be ignored.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int failure = posix_spawnp(&pid, argv[0], nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (failure != 0) {
        if (error) *error = arguments[0] + ": " + std::strerror(failure);
        return false;
    }
    std::thread([pid, onExit = std::move(onExit)] {
        int status = 0;
        pid_t waited = -1;
        // A signal may interrupt the wait, so EINTR retries; any other failure leaves no status to
        // report, and onExit is not called.
        while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        if (!onExit || waited != pid) return;
        // An exit code of 3 gives 3, an end by SIGTERM (15) gives 143.
        onExit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }).detach();
    return true;
}

bool isOpenableURL(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = url[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        // Digits, "+", "-" and "." count only from the second character on, which also rules out a
        // leading "-".
        if (!letter && (i == 0 || (!digit && c != '+' && c != '-' && c != '.'))) return false;
    }
    // The cast keeps UTF-8 bytes from 0x80 up from turning negative, and so being refused, where
    // char is signed.
    for (const char c : url)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
    return true;
}

}  // namespace drav::platform
