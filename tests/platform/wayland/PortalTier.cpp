/*
 * Starts a private D-Bus daemon, a Python back-end and the real xdg-desktop-portal, in that order
 * because each needs the one before, and lets tests steer them. Orders to the desktop go through
 * control() as blocking D-Bus calls to the back-end, while the effects reach the program under
 * test through the front-end and are collected by pumpUntil(). All helpers share Qt's one session
 * bus connection, so none of them may run before the constructor has set the bus address. The
 * front-end can be stopped, replaced or run as another user on its own; the back-end and its state
 * live on through that.
 */
#include "tests/platform/wayland/PortalTier.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <thread>

#include "tests/platform/qt/QtTestApplication.h"
#include "tests/support/PrivatePulseServer.h"

namespace drav::test {
namespace {

constexpr const char* backendName = "org.freedesktop.impl.portal.desktop.dravtest";
constexpr const char* frontendName = "org.freedesktop.portal.Desktop";
constexpr const char* frontendProgram = "/usr/libexec/xdg-desktop-portal";
constexpr const char* python = "/usr/bin/python3";

// Asks the process to end, then blocks until it has and reaps it, so no zombie is left.
void stop(pid_t& pid) {
    // Also protects kill(), for which -1 means every process we may signal and 0 our own process
    // group.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
}

// WNOHANG makes waitpid() return 0 while the child runs and its pid once it has ended. That also
// reaps it, so only the first call after the end says true.
bool exited(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == pid;
}

// Start-up, not a measured delay: daemons need a moment to come up.
bool waitFor(const std::function<bool()>& ready, pid_t process) {
    // The steady clock keeps the 15 s limit unaffected by changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        if (ready()) return true;
        // A daemon that died cannot become ready, so this gives up early; a pid of -1 means there
        // is no process to watch.
        if (process > 0 && exited(process)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

bool nameHasOwner(const char* name) {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(
        QString::fromLatin1(name));
}

// Waits up to 5 s for the answer. A failure comes back as an error message instead of a reply, and
// the callers that need no result ignore it.
QDBusMessage control(const char* method, const QVariantList& arguments = {}) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(backendName, "/org/freedesktop/portal/desktop",
                                       "org.drav.test.PortalBackend", QString::fromLatin1(method));
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
}

// A reply without arguments, or with a first one that is no number, counts as 0.
unsigned countReply(const QDBusMessage& reply) {
    return reply.arguments().isEmpty() ? 0 : reply.arguments().front().toUInt();
}

}  // namespace

PortalTier& PortalTier::shared() {
    // Built on the first call and destroyed at program exit, which stops the daemons. Plain new is
    // used because make_unique cannot reach the private constructor.
    static std::unique_ptr<PortalTier> tier(new PortalTier);
    return *tier;
}

// Every early return leaves frontend_ at -1, so isRunning() is false and whyNot_ holds the reason.
PortalTier::PortalTier() : frontendUser_(::geteuid()) {
    ensureQtApplication();
    const std::filesystem::path daemon = findProgram("dbus-daemon");
    for (const auto& [program, package] : {std::pair{daemon, "dbus-daemon"},
                                           {frontendProgram, "xdg-desktop-portal"},
                                           {python, "python3"}}) {
        if (program.empty() || ::access(program.c_str(), X_OK) != 0) {
            whyNot_ = std::string(package) + " is not installed";
            return;
        }
    }
    // A bus of our own, without service folders: nothing is started on demand. The program under
    // test may run as the user of a test desktop session: any user may reach and join the bus.
    std::filesystem::permissions(dir_.path(), std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    std::ofstream(dir_ / "bus.conf") << "<busconfig><type>session</type>"
                                        "<listen>unix:path="
                                     << (dir_ / "bus").string()
                                     << "</listen><auth>EXTERNAL</auth>"
                                        "<policy context=\"default\"><allow user=\"*\"/>"
                                        "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                        "<allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                                        "</policy></busconfig>";
    busAddress_ = "unix:path=" + (dir_ / "bus").string();
    bus_ = spawnProgram({daemon.string(), "--nofork",
                         "--config-file=" + (dir_ / "bus.conf").string(), "--print-address=1"},
                        {"PATH=/usr/bin:/bin"}, dir_ / "bus.log");
    // The daemon prints its address once it listens, so "unix:" in the log means that clients can
    // connect.
    if (!waitFor([&] { return readFile(dir_ / "bus.log").find("unix:") != std::string::npos; },
                 bus_)) {
        whyNot_ = "dbus-daemon did not start: " + readFile(dir_ / "bus.log");
        stop(bus_);
        return;
    }
    // QtDBus reads the address when it first connects, which is from here on.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", busAddress_.c_str(), 1);
    if (!QDBusConnection::sessionBus().isConnected()) {
        whyNot_ = "the private bus refused us";
        return;
    }
    const std::filesystem::path script =
        std::filesystem::path(DRAV_PORTAL_BACKEND_DIR) / "portal_backend.py";
    backend_ = spawnProgram({python, script.string()},
                            {"PATH=/usr/bin:/bin", "HOME=" + dir_.path().string(),
                             "DBUS_SESSION_BUS_ADDRESS=" + busAddress_},
                            dir_ / "backend.log");
    if (!waitFor([] { return nameHasOwner(backendName); }, backend_)) {
        whyNot_ = "the stand-in back-end did not start: " + readFile(dir_ / "backend.log");
        return;
    }
    // The result needs no check: a failure has already set whyNot_ and left frontend_ at -1.
    startFrontend(bothBackendInterfaces());
}

QStringList PortalTier::bothBackendInterfaces() {
    return {"org.freedesktop.impl.portal.GlobalShortcuts",
            "org.freedesktop.impl.portal.RemoteDesktop"};
}

// Stops users of the bus before the bus itself; entries that never started are skipped by stop().
PortalTier::~PortalTier() {
    stop(monitor_);
    stopFrontend();
    stop(backend_);
    stop(bus_);
}

bool PortalTier::startFrontend(const QStringList& backendInterfaces) {
    // Kept so that reset() and runFrontendAs() can start the front-end again with the same set.
    frontendInterfaces_ = backendInterfaces;
    // Success without a process: isRunning() is false until a later start with some interface.
    if (backendInterfaces.isEmpty()) return true;
    const auto portals = dir_ / "portals";
    std::filesystem::create_directories(portals);
    // Rewritten at each start. UseIn matches the XDG_CURRENT_DESKTOP given below, which is how the
    // front-end picks this back-end. With one interface the line reads
    // "Interfaces=org.freedesktop.impl.portal.RemoteDesktop;".
    std::ofstream(portals / "dravtest.portal")
        << "[portal]\nDBusName=" << backendName
        << "\nInterfaces=" << backendInterfaces.join(';').toStdString() << ";\nUseIn=dravtest\n";
    // A home and a runtime folder of the front-end's user.
    const auto home = dir_ / ("frontend-" + std::to_string(frontendUser_));
    std::filesystem::create_directories(home / "run");
    std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
    std::vector<std::string> command;
    // Only a different user needs the folders handed over and the switch by setpriv. The user's
    // number serves as group number too: user 1000 gets --reuid=1000 and --regid=1000.
    if (frontendUser_ != ::geteuid()) {
        for (const auto& folder : {home, home / "run"})
            if (::chown(folder.c_str(), frontendUser_, frontendUser_) != 0) {
                whyNot_ = "cannot hand " + folder.string() + " to the front-end's user";
                return false;
            }
        const std::string id = std::to_string(frontendUser_);
        // setpriv replaces itself with the program it runs, so frontend_ is still the portal's own
        // pid for later signals.
        command = {findProgram("setpriv").string(), "--reuid=" + id, "--regid=" + id,
                   "--clear-groups"};
    }
    command.insert(command.end(), {frontendProgram, "--replace", "--verbose"});
    frontend_ = spawnProgram(
        command,
        {"PATH=/usr/bin:/bin", "HOME=" + home.string(),
         "XDG_RUNTIME_DIR=" + (home / "run").string(), "XDG_CURRENT_DESKTOP=dravtest",
         "XDG_DESKTOP_PORTAL_DIR=" + portals.string(), "DBUS_SESSION_BUS_ADDRESS=" + busAddress_},
        dir_ / "frontend.log");
    if (waitFor([] { return nameHasOwner(frontendName); }, frontend_)) return true;
    whyNot_ = "xdg-desktop-portal did not start: " + readFile(dir_ / "frontend.log");
    stopFrontend();
    return false;
}

void PortalTier::stopFrontend() {
    stop(frontend_);
    // Waits for the bus to drop the name as well; otherwise the next start could take the old
    // owner for the new front-end and report success too soon.
    waitFor([] { return !nameHasOwner(frontendName); }, -1);
}

bool PortalTier::restartFrontend(const QStringList& backendInterfaces) {
    stopFrontend();
    return startFrontend(backendInterfaces);
}

bool PortalTier::runFrontendAs(uid_t user) {
    if (user == frontendUser_) return true;
    // Set before the restart, since startFrontend() derives the home folder and the command from
    // it.
    frontendUser_ = user;
    return restartFrontend(frontendInterfaces_);
}

bool PortalTier::watchCalls(const std::string& interface, const std::string& member) {
    const std::filesystem::path program = findProgram("dbus-monitor");
    if (program.empty()) return false;
    // A "NameLost" left from an earlier watch would make the wait below succeed before the new
    // monitor listens.
    std::filesystem::remove(dir_ / "monitor.log");
    monitor_ =
        spawnProgram({program.string(), "--address", busAddress_,
                      "type='method_call',interface='" + interface + "',member='" + member + "'"},
                     {"PATH=/usr/bin:/bin"}, dir_ / "monitor.log");
    // Once it has become a monitor, the bus takes its name away and it prints that.
    return waitFor(
        [&] { return readFile(dir_ / "monitor.log").find("NameLost") != std::string::npos; },
        monitor_);
}

std::string PortalTier::stopWatching() {
    // The monitor has ended before its log is read, so the text can no longer grow.
    stop(monitor_);
    return readFile(dir_ / "monitor.log");
}

void PortalTier::reset() {
    // A front-end that ended on its own would fail every later test for one reason: say why once
    // and start a new one.
    int status = 0;
    if (frontend_ > 0 && ::waitpid(frontend_, &status, WNOHANG) == frontend_) {
        std::cerr << "PortalTier: xdg-desktop-portal ended by itself ("
                  << (WIFEXITED(status) ? "status " + std::to_string(WEXITSTATUS(status))
                                        : "signal " + std::to_string(WTERMSIG(status)))
                  << "); its output:\n"
                  << readFile(dir_ / "frontend.log") << '\n';
        // The pid is already reaped and may be reused by the system, so stop() must not signal it
        // during the restart.
        frontend_ = -1;
        restartFrontend(frontendInterfaces_);
    }
    // Comes last, so the back-end starts the test afresh even after a restart of the front-end.
    control("Reset");
}

// Returns the count from the back-end's reply, which may come before the front-end has passed the
// signal on; tests wait for the effect with pumpUntil().
unsigned PortalTier::activate(const QString& shortcutId) {
    return countReply(control("Activate", {shortcutId}));
}

unsigned PortalTier::deactivate(const QString& shortcutId) {
    return countReply(control("Deactivate", {shortcutId}));
}

unsigned PortalTier::closeSessions(const QString& portal) {
    return countReply(control("CloseSessions", {portal}));
}

// A frozen process does not act on SIGTERM until it continues, so thaw it before anything that
// calls stop(), which waits without a limit.
void PortalTier::freezeFrontend(bool frozen) {
    if (frontend_ > 0) ::kill(frontend_, frozen ? SIGSTOP : SIGCONT);
}

void PortalTier::freezeBackend(bool frozen) {
    if (backend_ > 0) ::kill(backend_, frozen ? SIGSTOP : SIGCONT);
}

void PortalTier::refuse(const QString& method, unsigned response) {
    control("Refuse", {method, response});
}

void PortalTier::leaveUnanswered(const QString& method) {
    control("LeaveUnanswered", {method});
}

unsigned PortalTier::answerHeld() {
    return countReply(control("AnswerHeld"));
}

void PortalTier::addToStartResults(const QVariantMap& results) {
    control("AddToStartResults", {results});
}

// A reply without arguments gives an empty list, the same as a back-end that was asked nothing.
QStringList PortalTier::backendLog() {
    const QDBusMessage reply = control("Log");
    return reply.arguments().isEmpty() ? QStringList() : reply.arguments().front().toStringList();
}

bool pumpUntil(platform::ManualMainQueue& queue, const std::function<bool()>& condition,
               std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Qt's events go first, so that tasks they put in the queue can run in the same round,
        // before the condition is tested.
        QCoreApplication::processEvents();
        queue.runUntilIdle();
        if (condition()) return true;
        // Checked after the condition, which is thus tested at least once, even with a limit of
        // zero.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace drav::test
