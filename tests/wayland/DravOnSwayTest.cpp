// The real program in a Wayland session, as a sway user meets it: the hotkey through the sway
// bindings the program itself prints, a key held on the seat, the dictation pasted into a native
// Wayland text field, and the clipboard given back afterwards. The program runs on XWayland; the
// web, speech and chat hosts are on loopback.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "base/Json.h"
#include "platform/Files.h"
#include "tests/support/Eventually.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/XvfbServer.h"
#include "tests/wayland/SwaySession.h"

namespace drav {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

using test::readFile;

// The compositor, the program and the target start beside the other suites on two cores.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
    return test::eventually(done, limit);
}

// The sway lines the program logged for the user's key.
std::vector<std::string> swayLinesIn(const std::string& log) {
    std::vector<std::string> lines;
    std::istringstream text(log);
    for (std::string line; std::getline(text, line);)
        if (line.starts_with("    bindsym ")) lines.push_back(line.substr(4));
    return lines;
}

class DravOnSway : public testing::Test {
protected:
    void SetUp() override {
        if (!test::SwaySession::isInstalled()) GTEST_SKIP() << "sway is not installed";
        if (!test::programExists("wl-copy")) GTEST_SKIP() << "wl-clipboard is not installed";
        sway = std::make_unique<test::SwaySession>();
        keyboard =
            std::make_unique<test::TierProgram>(sway->asUser({sway->reachable(DRAV_TEST_KEYBOARD)}),
                                                sway->environment(), state() / "kbd.log");
        ASSERT_TRUE(eventually([&] { return has("kbd.log", "ready"); }));
        target = std::make_unique<test::TierProgram>(
            sway->asUser(
                {sway->reachable(DRAV_TEST_TEXT_TARGET), (state() / "target.txt").string()}),
            sway->environment({"QT_QPA_PLATFORM=wayland"}), state() / "target.log");
        ASSERT_TRUE(eventually([&] { return has("target.log", "ready"); }))
            << readFile(state() / "target.log");

        const auto config = state() / "cfg/Drav";
        std::filesystem::create_directories(config);
        chmod(config.c_str(), 0700);
        platform::writeFileAtomically(config / "defaults.json",
                                      platform::json::Value{{"onboarding_done_v2", true},
                                                            {"launch_at_login", false},
                                                            {"use_embedded_key", false},
                                                            {"openrouter_api_key", "sk-or-test"}}
                                          .dump(),
                                      0600);
        sway->hand(config);
        sway->hand(config / "defaults.json");
    }

    const std::filesystem::path& state() const { return sway->state(); }
    bool has(const std::string& file, const std::string& text) const {
        return readFile(state() / file).find(text) != std::string::npos;
    }
    std::string log() const { return readFile(state() / "data/Drav/drav.log"); }

    std::unique_ptr<test::TierProgram> start() {
        auto env = sway->environment(
            {"XDG_CURRENT_DESKTOP=sway", "PULSE_SERVER=unix:" + (state() / "no-pulse").string(),
             "DRAV_WEB_HOST=" + services.origin(), "DRAV_SPEECH_HOST=" + services.origin(),
             "DRAV_OPENROUTER_HOST=" + services.origin(),
             "DRAV_UPDATE_FEED=" + services.url("/updates/linux/appcast.xml"),
             "DRAV_MIC_FILE=" + sway->reachable(test::fixture("speech-ru-44k.wav")),
             "LSAN_OPTIONS=suppressions=" DRAV_LSAN_SUPPRESSIONS});
        return std::make_unique<test::TierProgram>(sway->asUser({sway->reachable(DRAV_BINARY)}),
                                                   env, state() / "drav.out");
    }

    // What a program of the session reads from the clipboard.
    std::string clipboard() {
        const auto output = state() / "paste.out";
        std::filesystem::remove(output);
        test::TierProgram paste(sway->asUser({"wl-paste", "--no-newline"}), sway->environment(),
                                output);
        paste.waitForExit(5s);
        return readFile(output);
    }

    const std::string dictated = "Напомни мне завтра позвонить в типографию 📞";
    test::LoopbackServer services{[this](httplib::Server& s) {
        s.Get("/api/router/recommend", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"model":"vendor/audio-model","ttl_sec":600})", "application/json");
        });
        s.Post("/api/v1/chat/completions", [this](const httplib::Request& req,
                                                  httplib::Response& res) {
            const bool classifier = req.body.find("gemini-2.5-flash-lite") != std::string::npos;
            const platform::json::Value reply{
                {"choices",
                 {{{"message",
                    {{"role", "assistant"}, {"content", classifier ? "notes" : dictated}}}}}},
                {"usage", {{"prompt_tokens", 900}, {"completion_tokens", 40}, {"cost", 0.0021}}}};
            res.set_content(reply.dump(), "application/json");
        });
        s.Post("/api/analytics/event",
               [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
    }};
    std::unique_ptr<test::SwaySession> sway;
    std::unique_ptr<test::TierProgram> keyboard;
    std::unique_ptr<test::TierProgram> target;
};

TEST_F(DravOnSway, HoldingRightCtrlDictatesIntoANativeProgramAndGivesTheClipboardBack) {
    const std::string previous = "Было в буфере — 🐈";
    test::TierProgram owner(sway->asUser({"wl-copy", "--foreground", previous}),
                            sway->environment(), state() / "wl-copy.log");
    ASSERT_TRUE(eventually([&] { return clipboard() == previous; }));

    auto drav = start();
    ASSERT_TRUE(eventually([&] { return swayLinesIn(log()).size() == 2; }))
        << log() << readFile(state() / "drav.out");
    EXPECT_NE(log().find("Paste: route virtual keyboard"), std::string::npos) << log();
    for (const auto& line : swayLinesIn(log())) ASSERT_TRUE(sway->swaymsg(line)) << line;
    ASSERT_TRUE(sway->swaymsg("[app_id=\"wl-target\"] focus"));

    keyboard->say("down Control_R");
    std::this_thread::sleep_for(2500ms);  // the user speaks; the program measures real time
    keyboard->say("up Control_R");
    EXPECT_TRUE(eventually([&] { return readFile(state() / "target.txt") == dictated; }, 30s))
        << "pasted: \"" << readFile(state() / "target.txt") << "\"\n"
        << log();
    EXPECT_TRUE(eventually([&] { return clipboard() == previous; }))
        << "the clipboard holds \"" << clipboard() << "\"";

    drav->signal(SIGTERM);
    EXPECT_EQ(drav->waitForExit(), 0) << readFile(state() / "drav.out");
}

}  // namespace
}  // namespace drav
