/*
 * Builds the set of function-key code points once and looks up the sandbox variable once; later
 * calls return the same results for the life of the process.
 */
#include "shortcuts/Utilities.h"

#include <cstdlib>

namespace drav::GlobalShortcuts {

const std::set<char32_t>& functionKeysAllowedWithoutModifiers() {
    static const std::set<char32_t> keys = [] {
        std::set<char32_t> set;
        // Both ends are included: 0xF726 - 0xF704 + 1 = 35 keys.
        for (char32_t key = 0xF704; key <= 0xF726; ++key) set.insert(key);
        return set;
    }();
    return keys;
}

bool isSandboxed() {
    static const bool sandboxed = std::getenv("APP_SANDBOX_CONTAINER_ID") != nullptr;
    return sandboxed;
}

}  // namespace drav::GlobalShortcuts
