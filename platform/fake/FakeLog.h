#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "base/Log.h"

namespace drav::platform {

// Captures log lines for tests. Thread-safe.
class FakeLog : public Log {
public:
    using Log::write;
    void write(Level level, std::string_view line) override;

    std::vector<Line> lines() const;
    std::vector<std::string> texts() const;
    // True when some line of that level equals `text`.
    bool contains(Level level, std::string_view text) const;
    // True when some line of that level starts with `prefix`.
    bool containsPrefix(Level level, std::string_view prefix) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
};

}  // namespace drav::platform
