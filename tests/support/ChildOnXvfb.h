#pragma once

#include <string>

namespace drav::test {

// Runs the tests matching `filter` in a fresh copy of this test binary on an Xvfb of its own, with
// `childVariable` set so the copy knows it is the child (its Qt then talks to that server alone),
// and expects exactly one of them to pass there. Skips when this is the copy or Xvfb is missing.
void runChildOnXvfb(const std::string& filter, const char* childVariable);

}  // namespace drav::test
