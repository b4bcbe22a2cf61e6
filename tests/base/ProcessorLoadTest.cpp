/*
 * Tests the physical core count against small processor trees written into temporary folders, then
 * checks the live machine's figures only for consistency. Each table row becomes a fresh folder
 * holding topology files and optional online files, which physicalCoreCount reads in place of the
 * real system folder. Its second argument is the fallback for when nothing usable is found.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "base/ProcessorLoad.h"
#include "tests/support/TempDir.h"

namespace drav::platform {
namespace {

namespace fs = std::filesystem;

struct Cpu {
    const char* name;
    int package, core;
    const char* online;  // null: no "online" file, as for cpu0
};

// The temporary stream closes at the end of its statement, so the text is on file before the code
// under test reads it.
void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text << "\n";
}

TEST(ProcessorLoad, PhysicalCoresCountEachOnlineCoreOnce) {
    // A core is identified by package and core id together: ids 0, 0, 1, 1 in one package make two
    // cores, while id 0 in two packages also makes two.
    const struct {
        const char* machine;
        std::vector<Cpu> cpus;
        int cores;
    } cases[] = {
        {"four cores",
         {{"cpu0", 0, 0, nullptr}, {"cpu1", 0, 1, "1"}, {"cpu2", 0, 2, "1"}, {"cpu3", 0, 3, "1"}},
         4},
        {"two cores of two hardware threads",
         {{"cpu0", 0, 0, nullptr}, {"cpu1", 0, 0, "1"}, {"cpu2", 0, 1, "1"}, {"cpu3", 0, 1, "1"}},
         2},
        {"two packages with the same core ids", {{"cpu0", 0, 0, nullptr}, {"cpu1", 1, 0, "1"}}, 2},
        {"an offline core", {{"cpu0", 0, 0, nullptr}, {"cpu1", 0, 1, "0"}}, 1},
        {"no processors listed", {}, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.machine);
        test::TempDir sys;
        write(sys / "cpufreq/policy0/affected_cpus", "0");  // not a processor
        write(sys / "online", "0-3");
        for (const auto& cpu : c.cpus) {
            write(sys / cpu.name / "topology/physical_package_id", std::to_string(cpu.package));
            write(sys / cpu.name / "topology/core_id", std::to_string(cpu.core));
            if (cpu.online) write(sys / cpu.name / "online", cpu.online);
        }
        // No row lists nine cores, so a result of 9 can only be the fallback.
        EXPECT_EQ(physicalCoreCount(sys.path(), 9), c.cores);
    }

    test::TempDir unreadable;
    write(unreadable / "cpu0/topology/core_id", "0");  // the package is missing
    EXPECT_EQ(physicalCoreCount(unreadable.path(), 9), 9);
    EXPECT_EQ(physicalCoreCount(unreadable / "absent", 9), 9);
}

TEST(ProcessorLoad, ThisMachineHasAtLeastOneOfEach) {
    const auto load = ProcessorLoad::current();
    EXPECT_GE(load.online, 1);
    EXPECT_LE(load.online, load.configured);
    EXPECT_GE(load.physicalCores, 1);
    EXPECT_LE(load.physicalCores, load.online);
    EXPECT_GE(load.loadAverage, 0);
}

}  // namespace
}  // namespace drav::platform
