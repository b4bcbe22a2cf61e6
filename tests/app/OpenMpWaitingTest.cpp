#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Files.h"
#include "speech/WhisperLibrary.h"
#include "tests/support/SpawnedProgram.h"
#include "tests/support/TempDir.h"
#include "tests/support/Tier.h"

namespace drav {
namespace {

// How the OpenMP runtime linked into the program (whisper.cpp's threads) waits, as the runtime
// itself reports it at its start; empty when it reports none. A shared copy another library
// brings (libb2) reports first, as libraries start before the program: ours is the last report.
std::string spinCountOfTheProgram(const std::vector<std::string>& extraEnvironment) {
    test::TempDir dir;
    std::vector<std::string> environment = {"XDG_RUNTIME_DIR=" + dir.path().string(),
                                            "OMP_DISPLAY_ENV=VERBOSE"};
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    // A hotkey press with no program running ends at once, before any window.
    test::SpawnedProgram program({DRAV_BINARY, "--press"}, environment, dir / "out");
    EXPECT_TRUE(program.started());
    EXPECT_EQ(program.waitForExit(), 1);
    const std::string printed = platform::readFile(dir / "out");
    const std::string label = "GOMP_SPINCOUNT = '";
    const auto at = printed.rfind(label);
    if (at == std::string::npos) return {};
    const auto from = at + label.size();
    return printed.substr(from, printed.find('\'', from) - from);
}

TEST(OpenMpWaiting, WhispersThreadsWaitPassivelyUnlessTheUserAskedOtherwise) {
    // The program links what this binary links: a build with whisper.cpp must show its runtime.
    if (!installedWhisperLibrary()) DRAV_TIER_UNAVAILABLE("this build has no whisper.cpp");
    struct Case {
        const char* name;
        std::vector<std::string> environment;
        std::string spinCount;
    };
    const Case cases[] = {
        {"the program's own choice", {}, "0"},
        {"the user's setting", {"OMP_WAIT_POLICY=active"}, "30000000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(spinCountOfTheProgram(c.environment), c.spinCount);
    }
}

}  // namespace
}  // namespace drav
