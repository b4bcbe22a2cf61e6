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

TEST(ExitGuard, AnExitOnTheMainThreadSavesBeforeAnyDestructorEvenOfALaterStatic) {
    test::TempDir temp;
    const auto trace = temp / "trace";
    const std::string failure = test::runInChild([&]() -> std::string {
        ExitGuard::arm([&] { note(trace, "saved"); }, [&] { note(trace, "other thread"); });
        static LateSingleton late{trace};
        std::exit(3);
    });
    EXPECT_EQ(failure, "the child died: ");
    EXPECT_EQ(platform::readFile(trace), "saved\n");
}

}  // namespace
}  // namespace drav
