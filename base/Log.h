#pragma once

#include <string_view>

namespace drav::platform {

// The application log. Every line is preformatted by the caller and written as given: no prefix
// is added. Only two levels exist: info for progress, error for failures. Thread-safe.
class Log {
public:
    enum class Level { info, error };

    virtual ~Log() = default;
    virtual void write(Level level, std::string_view line) = 0;

    void info(std::string_view line) { write(Level::info, line); }
    void error(std::string_view line) { write(Level::error, line); }
};

}  // namespace drav::platform
