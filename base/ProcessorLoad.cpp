/*
 * Takes a snapshot of processor counts and load from sysconf, sysfs and getloadavg. Each reading
 * has a fallback instead of an error: online falls back to configured, physical cores to online,
 * the load average to 0. The counts are therefore filled in that order.
 */
#include "base/ProcessorLoad.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "base/ProcessorCount.h"

namespace drav::platform {
namespace {

// Nothing when the file cannot be opened or does not begin with an integer.
std::optional<int> numberIn(const std::filesystem::path& file) {
    std::ifstream in(file);
    int value = 0;
    if (in >> value) return value;
    return std::nullopt;
}

}  // namespace

int physicalCoreCount(const std::filesystem::path& cpuFolder, int fallback) {
    std::set<std::pair<int, int>> cores;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(cpuFolder, error)) {
        const auto name = entry.path().filename().string();
        // Keeps cpu0 or cpu12 and passes over siblings such as cpufreq.
        if (name.size() < 4 || name.compare(0, 3, "cpu") != 0 ||
            name.find_first_not_of("0123456789", 3) != std::string::npos)
            continue;
        // An offline processor has no topology; cpu0 often has no "online" file at all.
        if (numberIn(entry.path() / "online").value_or(1) == 0) continue;
        const auto package = numberIn(entry.path() / "topology/physical_package_id");
        const auto core = numberIn(entry.path() / "topology/core_id");
        // One unreadable topology abandons the whole count, since a partial one would be too low.
        if (!package || !core) return fallback;
        // Core ids can repeat across packages, so the pair is the key; hardware threads of one
        // core share a pair and collapse in the set.
        cores.emplace(*package, *core);
    }
    return cores.empty() ? fallback : static_cast<int>(cores.size());
}

ProcessorLoad ProcessorLoad::current() {
    ProcessorLoad load;
    load.configured = processorCount();
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    load.online = online > 0 ? static_cast<int>(online) : load.configured;
    load.physicalCores = physicalCoreCount("/sys/devices/system/cpu", load.online);
    double average = 0;
    if (getloadavg(&average, 1) == 1) load.loadAverage = average;
    return load;
}

}  // namespace drav::platform
