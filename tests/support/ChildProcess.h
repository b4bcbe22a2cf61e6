#pragma once

#include <functional>
#include <string>
#include <vector>

namespace drav::test {

// Runs `body` in a forked child and returns its text: "" when all went well, otherwise what went
// wrong. Lets a test change process-wide state (resource limits, mounts) or die abruptly without
// touching the test runner. The child leaves with _exit, so no destructor or leak check of the
// parent's objects runs twice. A child still running after a minute is killed and reported, with
// where it waited, so one stuck child fails its test rather than hanging the whole binary.
std::string runInChild(const std::function<std::string()>& body);

// Runs the tests matching `filter` in a fresh copy of this test binary, with `environment` added
// to PATH and the sanitizers' options, and expects exactly one of them to pass there. Unlike a
// forked child, the copy inherits none of this process's threads or the locks they may hold.
void runTestInFreshCopy(const std::string& filter, const std::vector<std::string>& environment);

}  // namespace drav::test
