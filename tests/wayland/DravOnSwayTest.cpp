// The real program in a Wayland session, as a sway user meets it: the hotkey through the sway
// bindings the program itself prints, a key held on the seat, the dictation pasted into a native
// Wayland text field, and the clipboard given back afterwards. The program runs on XWayland; the
// web, speech and chat hosts are on loopback.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/TempDir.h"
#include "tests/support/Tier.h"
#include "tests/support/XvfbServer.h"
#include "tests/wayland/DravInSway.h"

namespace drav {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

using test::readFile;

// The sway lines the program logged for the user's key.
std::vector<std::string> swayLinesIn(const std::string& log) {
    std::vector<std::string> lines;
    std::istringstream text(log);
    for (std::string line; std::getline(text, line);)
        if (line.starts_with("    bindsym ")) lines.push_back(line.substr(4));
    return lines;
}

class DravOnSway : public test::DravInSway {
protected:
    void SetUp() override {
        DravInSway::SetUp();
        if (IsSkipped()) return;
        if (!test::programExists("wl-copy")) DRAV_TIER_UNAVAILABLE("wl-clipboard is not installed");
        keyboard = std::make_unique<test::SpawnedProgram>(
            sway->asUser({sway->reachable(DRAV_TEST_KEYBOARD)}), sway->environment(),
            state() / "kbd.log");
        ASSERT_TRUE(eventually([&] { return has("kbd.log", "ready"); }));
        targetProgram = sway->reachable(DRAV_TEST_TEXT_TARGET);
        target = std::make_unique<test::SpawnedProgram>(
            sway->asUser({targetProgram, (state() / "target.txt").string()}),
            sway->environment({"QT_QPA_PLATFORM=wayland"}), state() / "target.log");
        // A native Wayland window, not one on XWayland.
        ASSERT_TRUE(eventually([&] { return has("target.log", "ready on wayland"); }))
            << readFile(state() / "target.log");
        writeDefaults({{"onboarding_done_v2", true},
                       {"launch_at_login", false},
                       {"use_embedded_key", false},
                       {"openrouter_api_key", "sk-or-test"}});
    }

    // The program, started with the user's clipboard holding `previous`, once sway runs the
    // binding lines it printed and the native target has the focus.
    std::unique_ptr<test::SpawnedProgram> startWithBindings() {
        auto drav = start(programEnvironment({"XDG_CURRENT_DESKTOP=sway"}));
        EXPECT_TRUE(eventually([&] { return swayLinesIn(log()).size() == 2; }))
            << log() << readFile(state() / "drav.out");
        EXPECT_NE(log().find("Paste: route virtual keyboard"), std::string::npos) << log();
        // As the user does: the lines go into sway's configuration, which sway reads again.
        {
            std::ofstream config(state() / "sway.config", std::ios::app);
            for (const auto& line : swayLinesIn(log())) config << line << "\n";
        }
        EXPECT_TRUE(sway->swaymsg("reload")) << readFile(state() / "sway.log");
        EXPECT_TRUE(sway->swaymsg("[app_id=\"wl-target\"] focus"));
        return drav;
    }

    int recordingsStarted() const {
        const std::string all = log();
        int count = 0;
        for (auto at = all.find("Recording started"); at != std::string::npos;
             at = all.find("Recording started", at + 1))
            ++count;
        return count;
    }

    std::string targetProgram;
    std::unique_ptr<test::SpawnedProgram> keyboard;
    std::unique_ptr<test::SpawnedProgram> target;
};

TEST_F(DravOnSway, HoldingRightCtrlDictatesIntoANativeProgramAndGivesTheClipboardBack) {
    const auto owner = copyPrevious();
    ASSERT_TRUE(owner);

    auto drav = startWithBindings();
    if (HasFailure()) return;

    keyboard->say("down Control_R");
    std::this_thread::sleep_for(2500ms);  // the user speaks; the program measures real time
    keyboard->say("up Control_R");
    EXPECT_TRUE(eventually([&] { return readFile(state() / "target.txt") == dictated; }, 30s))
        << "pasted: \"" << readFile(state() / "target.txt") << "\"\n"
        << log();
    EXPECT_TRUE(eventually([&] { return clipboard() == previous; }))
        << "the clipboard holds \"" << clipboard() << "\"";

    // An X11 program (on XWayland) pastes what was there before, too.
    test::SpawnedProgram x11Target(sway->asUser({targetProgram, (state() / "x11.txt").string()}),
                                   sway->environment({"QT_QPA_PLATFORM=xcb"}), state() / "x11.log");
    ASSERT_TRUE(eventually([&] { return has("x11.log", "ready on xcb"); }))
        << readFile(state() / "x11.log");
    for (const char* command : {"down Control_L", "down v", "up v", "up Control_L"})
        keyboard->say(command);
    EXPECT_TRUE(eventually([&] { return readFile(state() / "x11.txt") == previous; }))
        << "pasted: \"" << readFile(state() / "x11.txt") << "\"";

    drav->signal(SIGTERM);
    EXPECT_EQ(drav->waitForExit(), 0) << readFile(state() / "drav.out");
}

// Every dictation reaches the target while the machine is busy: processes that burn a core each
// run beside the program, one fewer than the processors it may use, so the compositor and the
// key's hand-over still get their turn on a two-core machine (four burners there starved sway
// for half a minute). DRAV_PASTE_DICTATIONS and DRAV_PASTE_BURNERS change the counts (the
// benchmark in bench/ runs 50 beside 8); each run's figures are printed.
TEST_F(DravOnSway, EveryDictationIsPastedWhileTheProcessorsAreBusy) {
    auto count = [](const char* name, int fallback) {
        const char* value = std::getenv(name);
        return value && *value ? std::atoi(value) : fallback;
    };
    const int dictations = count("DRAV_PASTE_DICTATIONS", 4);
    cpu_set_t usable;
    CPU_ZERO(&usable);
    const int processors =
        sched_getaffinity(0, sizeof(usable), &usable) == 0 ? CPU_COUNT(&usable) : 2;
    const int burnerCount = count("DRAV_PASTE_BURNERS", std::max(1, processors - 1));
    const auto owner = copyPrevious();
    ASSERT_TRUE(owner);
    auto drav = startWithBindings();
    if (HasFailure()) return;

    std::vector<std::unique_ptr<test::SpawnedProgram>> burners;
    for (int i = 0; i < burnerCount; ++i)
        burners.push_back(std::make_unique<test::SpawnedProgram>(
            std::vector<std::string>{"/bin/sh", "-c", "while :; do :; done"},
            std::vector<std::string>{}, state() / "burner.log"));

    int lost = 0;
    std::string expected;
    for (int dictation = 1; dictation <= dictations; ++dictation) {
        keyboard->say("down Control_R");
        // The binding's hand-over is slow on a busy machine: the hold counts from its arrival.
        ASSERT_TRUE(eventually([&] { return recordingsStarted() == dictation; }, 30s)) << log();
        std::this_thread::sleep_for(2000ms);  // the user speaks; the program measures real time
        keyboard->say("up Control_R");
        const auto released = SteadyClock::now();
        const bool arrived = eventually(
            [&] { return readFile(state() / "target.txt") == expected + dictated; }, 30s);
        const auto toText =
            std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - released);
        const bool restored = eventually([&] { return clipboard() == previous; });
        std::printf(
            "dictation %d of %d beside %d burners: %s, %lld ms from key-up to text; "
            "clipboard %s\n",
            dictation, dictations, burnerCount, arrived ? "pasted" : "LOST",
            static_cast<long long>(toText.count()), restored ? "restored" : "NOT restored");
        EXPECT_TRUE(restored) << "the clipboard holds \"" << clipboard() << "\"";
        if (arrived) {
            expected += dictated;
        } else {
            ++lost;
            // What did arrive stays in the field; the next dictation adds to it.
            expected = readFile(state() / "target.txt");
        }
    }
    burners.clear();
    std::printf("lost %d of %d dictations beside %d burners\n", lost, dictations, burnerCount);
    std::istringstream lines(log());
    for (std::string line; std::getline(lines, line);)
        if (line.find("TextInjector:") != std::string::npos) std::printf("%s\n", line.c_str());
    EXPECT_EQ(lost, 0) << log();

    drav->signal(SIGTERM);
    EXPECT_EQ(drav->waitForExit(), 0) << readFile(state() / "drav.out");
}

}  // namespace
}  // namespace drav
