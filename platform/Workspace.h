#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace drav::platform {

// The desktop around the program.
class Workspace {
public:
    virtual ~Workspace() = default;
    // The name of the program the user works in, absent when there is none or it has no name.
    virtual std::optional<std::string> frontmostApplicationName() const = 0;
    // Hands the URL to the user's default handler for its scheme; false when it could not be
    // handed over (or is no URL: empty, an option-like leading "-", control characters). When it
    // was handed over and the handler later reports that it could not open it, `onFailed` runs
    // on the main queue.
    virtual bool openURL(std::string_view url, std::function<void()> onFailed = {}) = 0;
};

}  // namespace drav::platform
