#pragma once

#include <gtest/gtest.h>

#include <string>

namespace drav::test {

// Whether a test whose tier (Xvfb, sway, the portal's bus, PulseAudio, whisper.cpp, a locale)
// cannot start must fail: in CI and wherever DRAV_REQUIRE_TIERS is set (scripts/test sets it),
// so a machine that lost a package cannot stay green with the tests unrun.
bool tiersRequired();

// Counts a skipped test for the line the binary prints last, one per reason.
void noteTierSkipped(const std::string& reason);

}  // namespace drav::test

// Ends the current test (or the void function it is called in) when its tier cannot start: a
// failure with the reason where tiers are required, otherwise a skip the binary sums up at its end.
#define DRAV_TIER_UNAVAILABLE(reason)                                         \
    do {                                                                      \
        const std::string drav_tier_reason_ = (reason);                       \
        if (::drav::test::tiersRequired()) GTEST_FAIL() << drav_tier_reason_; \
        ::drav::test::noteTierSkipped(drav_tier_reason_);                     \
        GTEST_SKIP() << drav_tier_reason_;                                    \
    } while (false)
