/*
 * Appends each line to a list under a mutex, and answers queries by scanning or copying that list
 * under the same mutex.
 */
#include "platform/fake/FakeLog.h"

namespace drav::platform {

void FakeLog::write(Level level, std::string_view line) {
    std::lock_guard lock(mutex_);
    lines_.push_back({level, std::string(line)});
}

// Returns a copy, since a reference would be read after the lock is released while another thread
// may be appending.
std::vector<FakeLog::Line> FakeLog::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::vector<std::string> FakeLog::texts() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> texts;
    for (const auto& line : lines_) texts.push_back(line.text);
    return texts;
}

// Level and text must match on the same line, and the whole text counts, not a part of it.
bool FakeLog::contains(Level level, std::string_view text) const {
    std::lock_guard lock(mutex_);
    for (const auto& line : lines_)
        if (line.level == level && line.text == text) return true;
    return false;
}

bool FakeLog::containsPrefix(Level level, std::string_view prefix) const {
    std::lock_guard lock(mutex_);
    for (const auto& line : lines_)
        if (line.level == level && line.text.starts_with(prefix)) return true;
    return false;
}

void FakeLog::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

}  // namespace drav::platform
