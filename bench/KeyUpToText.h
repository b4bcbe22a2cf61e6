#pragma once

#include <algorithm>
#include <cstdio>
#include <vector>

namespace drav::bench {

// The summary line of a key-up to text run: median, range and the dictations that never arrived.
inline void printKeyUpToText(const char* session, std::vector<double> milliseconds, int lost) {
    std::sort(milliseconds.begin(), milliseconds.end());
    std::printf(
        "key-up to text on %s: median %.0f ms, min %.0f ms, max %.0f ms over %zu dictations; %d "
        "lost\n",
        session, milliseconds[milliseconds.size() / 2], milliseconds.front(), milliseconds.back(),
        milliseconds.size(), lost);
}

}  // namespace drav::bench
