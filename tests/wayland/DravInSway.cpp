/*
 * Runs the program under test as the sway session's user and gathers what it did from files in the
 * session's state folder and from the Wayland clipboard. SetUp() creates the session that the
 * instance helpers dereference, so a derived fixture calls it first and stops if the test was
 * skipped. The tests then write settings, build an environment and pass it to start(). The
 * program's web, speech and chat requests all go to one loopback server, whose routes come from
 * hosts().
 */
#include "tests/wayland/DravInSway.h"

#include <sys/stat.h>

#include "platform/Files.h"
#include "tests/support/ChatReplies.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"
#include "tests/support/Tier.h"

namespace drav::test {

void DravInSway::SetUp() {
    if (!SwaySession::isInstalled()) DRAV_TIER_UNAVAILABLE("sway is not installed");
    sway = std::make_unique<SwaySession>();
}

bool DravInSway::eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    // The qualifier matters: an unqualified call would find this member and recurse without end.
    return test::eventually(done, limit);
}

bool DravInSway::has(const std::string& file, const std::string& text) const {
    // Reads the file afresh on each call, so it can be polled while a program is still writing.
    return readFile(state() / file).find(text) != std::string::npos;
}

std::string DravInSway::clipboard() const {
    const auto output = state() / "paste.out";
    // Calls share one output file; removing it keeps an earlier answer from passing for this one
    // when wl-paste writes nothing.
    std::filesystem::remove(output);
    SpawnedProgram paste(sway->asUser({"wl-paste", "--no-newline"}), sway->environment(), output);
    paste.waitForExit(std::chrono::seconds(5));
    return readFile(output);
}

std::unique_ptr<SpawnedProgram> DravInSway::copyPrevious() const {
    // A Wayland selection is served by the process that owns it, so the caller keeps the returned
    // program for as long as the text must stay available.
    auto owner =
        std::make_unique<SpawnedProgram>(sway->asUser({"wl-copy", "--foreground", previous}),
                                         sway->environment(), state() / "wl-copy.log");
    if (!eventually([&] { return clipboard() == previous; })) {
        ADD_FAILURE() << "the copy never reached the clipboard: " << clipboard();
        return nullptr;
    }
    return owner;
}

std::string DravInSway::log() const {
    return readFile(state() / "data/Drav/drav.log");
}

void DravInSway::writeDefaults(const platform::json::Value& defaults) const {
    const auto config = state() / "cfg/Drav";
    std::filesystem::create_directories(config);
    // The mode of a newly created folder depends on the umask; chmod makes it exactly 0700.
    chmod(config.c_str(), 0700);
    platform::writeFileAtomically(config / "defaults.json", defaults.dump(), 0600);
    sway->hand(config);
    sway->hand(config / "defaults.json");
}

std::vector<std::string> DravInSway::programEnvironment(
    const std::vector<std::string>& desktop) const {
    std::vector<std::string> extra = {
        "PULSE_SERVER=unix:" + (state() / "no-pulse").string(),
        "DRAV_WEB_HOST=" + services.origin(),
        "DRAV_SPEECH_HOST=" + services.origin(),
        "DRAV_OPENROUTER_HOST=" + services.origin(),
        "DRAV_UPDATE_FEED=" + services.url("/updates/linux/appcast.xml"),
        "DRAV_MIC_FILE=" + sway->reachable(fixture("speech-ru-44k.wav")),
        // A copy: the session's user may not enter the source tree (a checkout under /root).
        "LSAN_OPTIONS=suppressions=" + sway->reachable(DRAV_LSAN_SUPPRESSIONS)};
    // The result is a plain list of NAME=value entries, which a test may still prune before
    // start(), as the Plasma one does with SWAYSOCK.
    extra.insert(extra.end(), desktop.begin(), desktop.end());
    return sway->environment(extra);
}

std::unique_ptr<SpawnedProgram> DravInSway::start(
    const std::vector<std::string>& environment) const {
    // Installed in a folder whose name the shell and sway's configuration reader would both
    // mangle unquoted, with the hand-over program beside it as the package has it.
    const auto folder = state() / "o'neil's \"apps\"";
    std::filesystem::create_directory(folder);
    sway->hand(folder);
    for (const std::filesystem::path binary : {DRAV_BINARY, DRAV_HOTKEY_BINARY}) {
        const auto copy = folder / binary.filename();
        // Overwriting allows a second start() in one test, but only after the first program has
        // exited: Linux refuses to write to a running executable.
        std::filesystem::copy_file(binary, copy, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::permissions(copy, std::filesystem::perms(0755));
    }
    return std::make_unique<SpawnedProgram>(sway->asUser({(folder / "drav").string()}), environment,
                                            state() / "drav.out");
}

LoopbackServer::Routes DravInSway::hosts(std::string dictated) {
    // Runs while the fixture is being constructed, before SetUp(), so the routes hold their own
    // copy of the text and use nothing of the session.
    return [dictated = std::move(dictated)](httplib::Server& s) {
        s.Get("/api/router/recommend", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"model":"vendor/audio-model","ttl_sec":600})", "application/json");
        });
        s.Post("/api/v1/chat/completions",
               [dictated](const httplib::Request& req, httplib::Response& res) {
                   res.set_content(chatReply(req.body, dictated), "application/json");
               });
        s.Post("/api/analytics/event",
               [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
    };
}

}  // namespace drav::test
