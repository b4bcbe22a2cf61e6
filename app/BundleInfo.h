#pragma once

#include <string>

namespace drav {

// The version and build of the running program, as the build system stamped them.
struct BundleInfo {
    std::string shortVersionString;  // "1.4.0"; empty when not stamped
    std::string bundleVersion;       // the build; empty when not stamped

    // This program's own.
    static BundleInfo main();
    // Each is "unknown" when empty.
    std::string version() const;
    std::string build() const;
};

}  // namespace drav
