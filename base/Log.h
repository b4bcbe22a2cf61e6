#pragma once

#include <string>
#include <string_view>

namespace drav::platform {

// The application log. Every line is preformatted by the caller and written as given: no prefix
// is added. Levels: info for progress, error for failures, debug for what only a developer
// looking into a behaviour needs. Thread-safe.
class Log {
public:
    enum class Level { debug, info, error };
    // A line kept to be written later, or never.
    struct Line {
        Level level;
        std::string text;
    };

    virtual ~Log() = default;
    virtual void write(Level level, std::string_view line) = 0;

    void write(const Line& line) { write(line.level, line.text); }
    void debug(std::string_view line) { write(Level::debug, line); }
    void info(std::string_view line) { write(Level::info, line); }
    void error(std::string_view line) { write(Level::error, line); }
};

}  // namespace drav::platform
