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
};

}  // namespace drav::platform
