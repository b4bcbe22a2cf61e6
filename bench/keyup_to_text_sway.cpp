// Key-up to text on sway: the real program in a headless sway session, the hotkey through the
// binding lines it prints (so through the hand-over program), Right Ctrl held on the seat's
// keyboard, the dictation pasted into a native Wayland text field. The web, speech and chat hosts
// are on loopback, so the figure is the program's own path: the key's release, the hand-over, the
// end of the recording, the requests, the paste. Not a Google Benchmark: a run of the sway tier.
//   build/bench/bench_keyup_to_text_sway [--gtest_repeat=1]   (BENCH_DICTATIONS=N, default 15)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "bench/KeyUpToText.h"
#include "tests/support/TempDir.h"
#include "tests/wayland/DravInSway.h"

namespace drav {
namespace {

using namespace std::chrono_literals;

class KeyUpToTextOnSway : public test::DravInSway {};

TEST_F(KeyUpToTextOnSway, Measure) {
    test::SpawnedProgram keyboard(sway->asUser({sway->reachable(DRAV_TEST_KEYBOARD)}),
                                  sway->environment(), state() / "kbd.log");
    ASSERT_TRUE(eventually([&] { return has("kbd.log", "ready"); }));
    // The target writes its text safely to disk at each change; on tmpfs that costs nothing, so
    // the figure is not the disk's.
    char folder[] = "/dev/shm/drav-keyup-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::filesystem::path targetFile = std::filesystem::path(folder) / "target.txt";
    const std::unique_ptr<char, void (*)(char*)> removal(
        folder, [](char* path) { std::filesystem::remove_all(path); });
    sway->hand(folder);
    test::SpawnedProgram target(
        sway->asUser({sway->reachable(DRAV_TEST_TEXT_TARGET), targetFile.string()}),
        sway->environment({"QT_QPA_PLATFORM=wayland"}), state() / "target.log");
    ASSERT_TRUE(eventually([&] { return has("target.log", "ready on wayland"); }));
    writeDefaults({{"onboarding_done_v2", true},
                   {"launch_at_login", false},
                   {"use_embedded_key", false},
                   {"openrouter_api_key", "sk-or-test"}});
    auto drav = start(programEnvironment({"XDG_CURRENT_DESKTOP=sway"}));
    std::vector<std::string> lines;
    ASSERT_TRUE(eventually([&] {
        lines.clear();
        std::istringstream text(log());
        for (std::string line; std::getline(text, line);)
            if (line.starts_with("    bindsym ")) lines.push_back(line.substr(4));
        return lines.size() == 2;
    })) << log();
    {
        std::ofstream config(state() / "sway.config", std::ios::app);
        for (const auto& line : lines) config << line << "\n";
    }
    ASSERT_TRUE(sway->swaymsg("reload"));
    ASSERT_TRUE(sway->swaymsg("[app_id=\"wl-target\"] focus"));

    EXPECT_TRUE(bench::measureKeyUpToText(
        "sway", dictated, [&] { keyboard.say("down Control_R"); },
        [&] { keyboard.say("up Control_R"); }, [&] { return test::readFile(targetFile); }))
        << log();
}

}  // namespace
}  // namespace drav
