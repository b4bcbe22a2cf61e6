#pragma once

#include <filesystem>

namespace drav::platform {

// How many processors there are and how busy they are, read at the moment of asking.
struct ProcessorLoad {
    int configured = 1;  // online or not
    int online = 1;
    int physicalCores = 1;   // online processors that are not a second hardware thread of a core
    double loadAverage = 0;  // runnable tasks over the last minute, as the system counts them

    static ProcessorLoad current();
};

// Distinct (package, core) pairs among the online processors of `cpuFolder`
// (/sys/devices/system/cpu); `fallback` when the topology cannot be read.
int physicalCoreCount(const std::filesystem::path& cpuFolder, int fallback);

}  // namespace drav::platform
