#pragma once

#include <set>

namespace drav::GlobalShortcuts {

// F1 to F35 as the key code points of key events (U+F704 to U+F726): keys a recorder takes
// without a modifier.
const std::set<char32_t>& functionKeysAllowedWithoutModifiers();

// True when the process runs in an application sandbox (APP_SANDBOX_CONTAINER_ID is set); read
// once.
bool isSandboxed();

}  // namespace drav::GlobalShortcuts
