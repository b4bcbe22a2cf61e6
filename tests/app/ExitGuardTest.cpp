#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "app/ExitGuard.h"
#include "platform/Files.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace drav {
namespace {

void note(const std::filesystem::path& trace, const char* what) {
    std::ofstream(trace, std::ios::app) << what << '\n';
}

// A singleton first used after the guard was armed: its destructor is registered after the
// guard's, so an ordinary exit() would run it first, while other threads may still use it.
struct LateSingleton {
    std::filesystem::path trace;
    ~LateSingleton() { note(trace, "destroyed"); }
};

// Where the exiting copy below writes what happened, in order.
constexpr const char* traceVariable = "DRAV_TEST_EXIT_TRACE";

// Run by the test after it in a fresh copy of this binary, so the exit ends that copy alone.
TEST(ExitGuardCopy, DISABLED_ExitsOnTheMainThread) {
    const char* trace = std::getenv(traceVariable);
    if (!trace) GTEST_FAIL() << "runs inside the test after it only";
    ExitGuard::arm([trace] { note(trace, "saved"); }, [trace] { note(trace, "other thread"); });
    static LateSingleton late{trace};
    std::exit(3);
}

TEST(ExitGuard, AnExitOnTheMainThreadSavesBeforeAnyDestructorEvenOfALaterStatic) {
    test::TempDir temp;
    const auto trace = temp / "trace";
    const auto run =
        test::runFreshCopy("ExitGuardCopy.*", {std::string(traceVariable) + "=" + trace.string()});
    EXPECT_EQ(run.status, 1) << run.output;  // the guard ends it at once, with status 1
    EXPECT_EQ(platform::readFile(trace), "saved\n");
}

}  // namespace
}  // namespace drav
