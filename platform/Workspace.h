#pragma once

#include <optional>
#include <string>

namespace drav::platform {

// The desktop around the program.
class Workspace {
public:
    virtual ~Workspace() = default;
    // The name of the program the user works in, absent when there is none or it has no name.
    virtual std::optional<std::string> frontmostApplicationName() const = 0;
    // Hands the URL to the desktop's default handler for its scheme (a browser for https).
    // False when no handler could be started.
    virtual bool openURL(const std::string& url) = 0;
};

}  // namespace drav::platform
