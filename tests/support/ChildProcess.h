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

// How a fresh copy of this test binary ended: its exit status (128 + the signal when killed, -1
// when it was still running after a minute and was killed) and what it printed.
struct FreshCopyRun {
    int status = -1;
    std::string output;
};

// Runs the tests matching `filter` in a fresh copy of this test binary, with `environment` added
// to PATH and the sanitizers' options. Unlike a forked child, the copy inherits none of this
// process's threads or the locks they may hold.
FreshCopyRun runFreshCopy(const std::string& filter, const std::vector<std::string>& environment);

// As above, and expects the copy to end well with exactly one of those tests passed.
void runTestInFreshCopy(const std::string& filter, const std::vector<std::string>& environment);

}  // namespace drav::test
