#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Eventually.h"

namespace drav::bench {

// How many dictations a run makes: $BENCH_DICTATIONS, else 15.
inline int dictationCount() {
    const char* count = std::getenv("BENCH_DICTATIONS");
    return count && *count ? std::atoi(count) : 15;
}

// One key-up to text run: each dictation holds the hotkey for 1.5 s, lets it go and times until
// the target's text ends with one more `dictated`; prints each and a summary line. False when no
// dictation arrived at all.
inline bool measureKeyUpToText(const char* session, const std::string& dictated,
                               const std::function<void()>& press,
                               const std::function<void()>& release,
                               const std::function<std::string()>& targetText) {
    using namespace std::chrono_literals;
    using SteadyClock = std::chrono::steady_clock;
    const int dictations = dictationCount();
    std::vector<double> milliseconds;
    std::string expected;
    int lost = 0;
    for (int i = 0; i < dictations; ++i) {
        press();
        std::this_thread::sleep_for(1500ms);
        const auto released = SteadyClock::now();
        release();
        const bool pasted =
            test::eventually([&] { return targetText() == expected + dictated; }, 10s);
        const auto arrived = SteadyClock::now();
        if (pasted) {
            expected += dictated;
            milliseconds.push_back(
                std::chrono::duration<double, std::milli>(arrived - released).count());
            std::printf("dictation %d: %.0f ms\n", i + 1, milliseconds.back());
        } else {
            ++lost;
            expected = targetText();
            std::printf("dictation %d: nothing pasted\n", i + 1);
        }
        std::this_thread::sleep_for(1s);  // the clipboard is given back before the next one
    }
    if (milliseconds.empty()) return false;
    std::sort(milliseconds.begin(), milliseconds.end());
    std::printf(
        "key-up to text on %s: median %.0f ms, min %.0f ms, max %.0f ms over %zu dictations; %d "
        "lost\n",
        session, milliseconds[milliseconds.size() / 2], milliseconds.front(), milliseconds.back(),
        milliseconds.size(), lost);
    return true;
}

}  // namespace drav::bench
