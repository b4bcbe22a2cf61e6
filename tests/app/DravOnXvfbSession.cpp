/*
 * Runs the built program against an X server of its own, an optional tray host and loopback hosts
 * that stand in for the web, speech and chat services. SetUp has to come first, because the
 * environment and the tray both need the server's display name. Tests then write defaults, start
 * the program and follow it through its log and windows. The host handlers run beside the test, so
 * what they share with it is atomic or under hookMutex.
 */
#include "tests/app/DravOnXvfbSession.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/Files.h"
#include "tests/support/ChatReplies.h"
#include "tests/support/Eventually.h"
#include "tests/support/Tier.h"
// Xlib last: its macros must not reach the headers above.
#include <X11/Xlib.h>

namespace drav::test {

using namespace std::chrono_literals;

void DravOnXvfbSession::SetUp() {
    if (!XvfbServer::isInstalled()) DRAV_TIER_UNAVAILABLE("Xvfb is not installed");
    if (!programExists("trayer")) DRAV_TIER_UNAVAILABLE("trayer is not installed");
    xvfb = std::make_unique<XvfbServer>();
    display = XOpenDisplay(xvfb->displayName().c_str());
    ASSERT_NE(display, nullptr);
    // A window that goes away while it is looked at is simply not found.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    // create_directories follows the umask (022 would give 0755), so chmod sets the private mode
    // explicitly.
    for (const char* folder : {"data", "config", "run", "tmp"}) {
        std::filesystem::create_directories(home / folder);
        chmod((home / folder).c_str(), 0700);
    }
    std::filesystem::create_directories(home / "config/Drav");
    chmod((home / "config/Drav").c_str(), 0700);
    if (trayAtStart()) startTray();
}

// Also called by tests that begin without a tray. Ownership of the screen's tray selection, not
// the mere start of the process, shows that icons can dock.
void DravOnXvfbSession::startTray() {
    trayer = std::make_unique<SpawnedProgram>(
        std::vector<std::string>{"trayer", "--edge", "bottom", "--widthtype", "request"},
        std::vector<std::string>{"DISPLAY=" + xvfb->displayName(),
                                 "PATH=" + std::string(std::getenv("PATH"))},
        home / "trayer.log");
    ASSERT_TRUE(trayer->started());
    const Atom tray = XInternAtom(display, "_NET_SYSTEM_TRAY_S0", False);
    ASSERT_TRUE(eventually([&] { return XGetSelectionOwner(display, tray) != None; }, 15s))
        << "trayer never became the tray host: " << platform::readFile(home / "trayer.log");
}

// The connection closes while the server object still exists: Xlib ends the whole process when a
// connection is lost. The display is null if SetUp stopped early.
void DravOnXvfbSession::TearDown() {
    drav.reset();
    trayer.reset();
    if (display) XCloseDisplay(display);
}

void DravOnXvfbSession::writeDefaults(const platform::json::Value& values) {
    platform::writeFileAtomically(home / "config/Drav/defaults.json", values.dump(), 0600);
}

// DISPLAY must stay first: QuitOnXvfb::startOn replaces element 0 to choose another server.
std::vector<std::string> DravOnXvfbSession::environment() const {
    return {"DISPLAY=" + xvfb->displayName(), "HOME=" + home.string(),
            "PATH=" + std::string(std::getenv("PATH")), "LANG=C.UTF-8",
            "XDG_DATA_HOME=" + (home / "data").string(),
            "XDG_CONFIG_HOME=" + (home / "config").string(),
            "XDG_RUNTIME_DIR=" + (home / "run").string(), "TMPDIR=" + (home / "tmp").string(),
            "PULSE_SERVER=unix:" + (home / "no-pulse").string(),
            "DRAV_WEB_HOST=" + services.origin(), "DRAV_SPEECH_HOST=" + services.origin(),
            "DRAV_OPENROUTER_HOST=" + services.origin(),
            "DRAV_UPDATE_FEED=" + services.url("/updates/linux/appcast.xml"),
            "DRAV_MIC_FILE=" + fixture("speech-ru-44k.wav").string(),
            // For the sanitizer build: leaks of system libraries are not ours to mend.
            "LSAN_OPTIONS=suppressions=" DRAV_LSAN_SUPPRESSIONS};
}

std::unique_ptr<SpawnedProgram> DravOnXvfbSession::start(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), DRAV_BINARY);
    return std::make_unique<SpawnedProgram>(arguments, environment(), home / "drav.out");
}

std::string DravOnXvfbSession::log() const {
    return readFile(home / "data/Drav/drav.log");
}

// The log runs on across restarts, so a line from an earlier run matches too; count occurrences to
// wait for a later run.
bool DravOnXvfbSession::logHas(const std::string& line) const {
    return log().find(line) != std::string::npos;
}

LoopbackServer::Routes DravOnXvfbSession::hosts() {
    return [this](httplib::Server& s) {
        s.Get("/api/router/recommend", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"model":"vendor/audio-model","ttl_sec":600})", "application/json");
        });
        s.Post("/api/v1/chat/completions",
               [this](const httplib::Request& req, httplib::Response& res) {
                   // Counted before any stall, so a test can see the request arrive while its
                   // reply is held back.
                   ++chatRequests;
                   if (req.body.find("gemini-2.5-flash-lite") == std::string::npos) {
                       // The lock is held during the hook, so a test that clears it under
                       // hookMutex waits for a running call to finish.
                       std::lock_guard lock(hookMutex);
                       if (onDictationRequest) onDictationRequest();
                   }
                   // 2000 waits of 10 ms make the 20 s limit; clearing stallChat releases the
                   // reply at the next check.
                   for (int waited = 0; stallChat && waited < 2000; ++waited)
                       std::this_thread::sleep_for(10ms);
                   res.set_content(chatReply(req.body, dictated), "application/json");
               });
        s.Post("/api/analytics/event",
               [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
    };
}

}  // namespace drav::test
