/*
 * Polls a condition against a steady clock.
 */
#include "tests/support/Eventually.h"

#include <thread>

namespace drav::test {

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Checked once more, so success during the last sleep counts and a zero timeout still tests
    // once.
    return condition();
}

}  // namespace drav::test
