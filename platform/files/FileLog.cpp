/*
 * Stamps each line with local time and a level tag, sends it to stderr and appends it to a file.
 * The constructor opens that file and counts on from its present size. Each write adds to the
 * count under one mutex, and a write that finds the limit reached first renames the file and
 * starts a new one.
 */
#include "platform/files/FileLog.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>

#include "base/Text.h"
#include "platform/Files.h"

namespace drav::platform {
namespace {

std::string timestamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(millis));
    return text;
}

}  // namespace

FileLog::FileLog(std::filesystem::path file, std::uintmax_t maxBytes)
    : file_(std::move(file)), maxBytes_(maxBytes) {
    std::error_code ignored;
    std::filesystem::create_directories(file_.parent_path(), ignored);
    written_ = std::filesystem::exists(file_, ignored) ? std::filesystem::file_size(file_, ignored)
                                                       : 0;
    openPrivately(std::ios::app);
}

void FileLog::openPrivately(std::ios::openmode mode) {
    try {
        // Created before the stream opens it, since a file made by the stream would start with the
        // process's default mode.
        createPrivateFile(file_);
    } catch (const FileError&) {
        // Already there (narrowed below) or impossible (the open below fails too).
    }
    try {
        restrictToOwner(file_);
    } catch (const FileError& error) {
        std::cerr << "FileLog: " << error.description() << std::endl;
    }
    out_.open(file_, mode);
}

void FileLog::write(Level level, std::string_view line) {
    // Lines may quote text from outside (replies, file names): keep the log file valid UTF-8.
    const char* tag = level == Level::error  ? " error "
                      : level == Level::info ? " info  "
                                             : " debug ";
    const std::string record = timestamp() + tag + repairUtf8(line) + "\n";
    std::lock_guard lock(mutex_);
    std::cerr << record << std::flush;
    rotateIfNeeded();
    if (!out_) return;  // the log folder is unusable; stderr still has the line
    out_ << record << std::flush;
    written_ += record.size();
}

void FileLog::rotateIfNeeded() {
    // Checked before the record is added, so a file can pass the limit by one record: with a limit
    // of 100 and 99 written, a record of 50 still goes in, and the next write rotates at 149.
    if (written_ < maxBytes_) return;
    out_.close();
    std::error_code ignored;
    std::filesystem::rename(file_, file_.string() + ".1", ignored);
    // Truncating matters when the rename failed: the old file is then emptied in place instead of
    // growing on.
    openPrivately(std::ios::trunc);
    written_ = 0;
}

}  // namespace drav::platform
