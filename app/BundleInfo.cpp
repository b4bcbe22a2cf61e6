/*
 * Carries the version and build macros, each an empty string unless the build defines it, into
 * values that read "unknown" when empty.
 */
#include "app/BundleInfo.h"

#ifndef DRAV_VERSION
#define DRAV_VERSION ""
#endif
#ifndef DRAV_BUILD
#define DRAV_BUILD ""
#endif

namespace drav {

BundleInfo BundleInfo::main() { return BundleInfo{DRAV_VERSION, DRAV_BUILD}; }

std::string BundleInfo::version() const {
    return shortVersionString.empty() ? "unknown" : shortVersionString;
}

std::string BundleInfo::build() const { return bundleVersion.empty() ? "unknown" : bundleVersion; }

}  // namespace drav
