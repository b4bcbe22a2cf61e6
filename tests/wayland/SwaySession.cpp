/*
 * Starts a private sway with XWayland in its own temporary folder and hands out the command lines
 * and environment that put other programs into the same session. The constructor prepares the
 * folder, starts sway, waits for the file in which sway's own child reports the socket names, then
 * waits for the X server. Each environment built here carries the session's marker, and the
 * teardown finds processes by it, so a program started with another environment outlives the
 * session.
 */
#include "tests/wayland/SwaySession.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/SpawnedProgram.h"
#include "tests/support/TempDir.h"
#include "tests/support/XvfbServer.h"

namespace drav::test {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr uid_t tierUid = 65534;

bool runningAsRoot() {
    return geteuid() == 0;
}

}  // namespace

bool SwaySession::isInstalled() {
    return programExists("sway") && programExists("Xwayland") && programExists("swaymsg");
}

SwaySession::SwaySession() {
    std::random_device random;
    // One random name serves as both the folder's name and the environment marker, so sessions
    // running side by side neither share files nor end each other's programs.
    marker_ = "drav-sway-" + std::to_string(random()) + std::to_string(getpid());
    state_ = std::filesystem::temp_directory_path() / marker_;
    for (const char* folder : {"rt", "home", "cfg", "data", "cache", "tmp"})
        std::filesystem::create_directories(state_ / folder);
    // Set by chmod because the umask may have narrowed the mode at creation.
    chmod(state_.c_str(), 0755);
    chmod((state_ / "rt").c_str(), 0700);
    // XWayland puts its socket there; a fresh machine may not have it yet.
    mkdir("/tmp/.X11-unix", 01777);
    const auto sessionFile = state_ / "session.env";
    // The temporary stream is closed at the end of this statement, so the configuration is
    // complete before sway reads it. The exec line writes to a .tmp name and renames it, so once
    // session.env exists it holds all its lines.
    std::ofstream(state_ / "sway.config")
        << "output HEADLESS-1 resolution 1280x720\n"
           "default_border none\n"
           "xwayland force\n"
           "exec sh -c 'env | grep -E \"^(WAYLAND_DISPLAY|DISPLAY|SWAYSOCK)=\" > "
        << sessionFile.string() << ".tmp && mv " << sessionFile.string() << ".tmp "
        << sessionFile.string() << "'\n";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(state_))
        hand(entry.path());
    // The recursive iterator yields only what lies below the folder, not the folder itself.
    hand(state_);

    auto env = environment({"WLR_BACKENDS=headless", "WLR_RENDERER=pixman",
                            "WLR_LIBINPUT_NO_DEVICES=1", "WLR_HEADLESS_OUTPUTS=1"});
    pid_ = spawnWithOutput(asUser({"sway", "-c", (state_ / "sway.config").string()}), env,
                           state_ / "sway.log", -1);
    if (pid_ <= 0) throw std::runtime_error("sway could not be started");

    // One limit covers both waits: if sway takes 10 s, XWayland has 5 s left.
    const auto deadline = SteadyClock::now() + 15s;
    while (!std::filesystem::exists(sessionFile)) {
        // With WNOHANG, waitpid gives 0 while sway runs and its pid once it has exited, so an
        // early death ends the wait at once.
        if (SteadyClock::now() > deadline || waitpid(pid_, nullptr, WNOHANG) == pid_) {
            // The log is read first because endEverything() deletes it. That call is needed here
            // since no destructor runs when a constructor throws.
            const std::string log = readFile(state_ / "sway.log");
            endEverything();
            throw std::runtime_error("sway did not come up: " + log);
        }
        std::this_thread::sleep_for(20ms);
    }
    std::istringstream lines(readFile(sessionFile));
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find('=');
        const std::string name = line.substr(0, equals), value = line.substr(equals + 1);
        // A bare name such as wayland-1 becomes the full path under rt, so a client with a
        // different XDG_RUNTIME_DIR, like the test process, can connect too.
        if (name == "WAYLAND_DISPLAY")
            waylandDisplay_ = value.starts_with("/") ? value : (state_ / "rt" / value).string();
        if (name == "DISPLAY") x11Display_ = value;
        if (name == "SWAYSOCK") swaySocket_ = value;
    }
    // XWayland answers a little later than the Wayland socket.
    while (runProgram(asUser({"env", "DISPLAY=" + x11Display_, "xdpyinfo"})) != 0) {
        if (SteadyClock::now() > deadline) {
            endEverything();
            throw std::runtime_error("XWayland did not come up");
        }
        std::this_thread::sleep_for(20ms);
    }
}

SwaySession::~SwaySession() {
    endEverything();
}

// While the constructor starts sway the three display fields are still empty and are left out;
// later callers get them.
std::vector<std::string> SwaySession::environment(const std::vector<std::string>& extra) const {
    std::vector<std::string> env = {
        "PATH=/usr/bin:/bin",
        "LANG=C.UTF-8",
        "HOME=" + (state_ / "home").string(),
        "XDG_RUNTIME_DIR=" + (state_ / "rt").string(),
        "XDG_CONFIG_HOME=" + (state_ / "cfg").string(),
        "XDG_DATA_HOME=" + (state_ / "data").string(),
        "XDG_CACHE_HOME=" + (state_ / "cache").string(),
        "TMPDIR=" + (state_ / "tmp").string(),
        "DRAV_TIER_MARKER=" + marker_,
    };
    if (!waylandDisplay_.empty()) env.push_back("WAYLAND_DISPLAY=" + waylandDisplay_);
    if (!x11Display_.empty()) env.push_back("DISPLAY=" + x11Display_);
    if (!swaySocket_.empty()) env.push_back("SWAYSOCK=" + swaySocket_);
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

uid_t SwaySession::user() const {
    return runningAsRoot() ? tierUid : geteuid();
}

// As root, {"sway"} becomes setpriv with uid and gid 65534 and no supplementary groups, followed
// by sway; otherwise the command comes back unchanged.
std::vector<std::string> SwaySession::asUser(const std::vector<std::string>& command) const {
    std::vector<std::string> line;
    if (runningAsRoot())
        line = {"setpriv", "--reuid=" + std::to_string(tierUid),
                "--regid=" + std::to_string(tierUid), "--clear-groups"};
    line.insert(line.end(), command.begin(), command.end());
    return line;
}

// Copies are stored by file name alone, so a second file of the same name replaces the first.
std::string SwaySession::reachable(const std::filesystem::path& file) const {
    const auto folder = state_ / "shared";
    std::filesystem::create_directories(folder);
    chmod(folder.c_str(), 0755);
    const auto copy = folder / file.filename();
    std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing);
    chmod(copy.c_str(), 0755);
    return copy.string();
}

bool SwaySession::swaymsg(const std::string& command) const {
    return runProgram(asUser({"env", "SWAYSOCK=" + swaySocket_, "swaymsg", command})) == 0;
}

// Changes this one path, not a folder's contents, and a symlink itself rather than its target.
// Does nothing unless running as root.
void SwaySession::hand(const std::filesystem::path& path) const {
    if (runningAsRoot()) [[maybe_unused]]
        const int status = lchown(path.c_str(), tierUid, tierUid);
}

// Asks with SIGTERM, waits 200 ms, then scans again and kills what is left, which also catches
// programs started in between. A scan that finds nothing ends the loop.
void SwaySession::endEverything() {
    // Every process carrying our marker: sway, XWayland, what sway and the tests started.
    for (const int sig : {SIGTERM, SIGKILL}) {
        bool any = false;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename();
            // Only process folders have all-digit names: 4242 is looked at, self is skipped.
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            const std::string environ = readFile(entry.path() / "environ");
            if (environ.find("DRAV_TIER_MARKER=" + marker_) == std::string::npos) continue;
            kill(std::stoi(name), sig);
            any = true;
        }
        // sway is our child and must be reaped. Only after SIGKILL may this block, as sway may
        // take its time over SIGTERM.
        if (pid_ > 0) waitpid(pid_, nullptr, sig == SIGKILL ? 0 : WNOHANG);
        if (!any) break;
        std::this_thread::sleep_for(200ms);
    }
    pid_ = -1;
    // Removal errors land here instead of being thrown, since this also runs from the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(state_, ignored);
}

}  // namespace drav::test
