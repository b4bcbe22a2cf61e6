#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace drav::test {

// Things that may stand where a launch reads a file and must be refused without being read:
// reading a pipe waits for a writer, /dev/zero never ends, a huge file exhausts memory.
struct HostileFile {
    std::string name;
    void (*make)(const std::filesystem::path& path, std::uintmax_t cap);
};

// A pipe, a link to /dev/zero, a link to a pipe, and a sparse file one byte over `cap`.
const std::vector<HostileFile>& hostileFiles();

}  // namespace drav::test
