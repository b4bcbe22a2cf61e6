#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "base/Log.h"

namespace drav::platform {

// Writes "time level line" to stderr and to a log file that is rotated once it grows too big
// (the previous generation is kept as "<name>.1"). The file is the user's alone (0600): lines
// quote file names and server replies.
class FileLog : public Log {
public:
    explicit FileLog(std::filesystem::path file, std::uintmax_t maxBytes = 4 * 1024 * 1024);
    void write(Level level, std::string_view line) override;

private:
    void rotateIfNeeded();
    void openPrivately(std::ios::openmode mode);

    std::filesystem::path file_;
    std::uintmax_t maxBytes_;
    std::mutex mutex_;
    std::ofstream out_;
    std::uintmax_t written_ = 0;
};

}  // namespace drav::platform
