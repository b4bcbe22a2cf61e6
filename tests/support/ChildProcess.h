#pragma once

#include <functional>
#include <string>

namespace drav::test {

// Runs `body` in a forked child and returns its text: "" when all went well, otherwise what went
// wrong. Lets a test change process-wide state (resource limits, mounts) or die abruptly without
// touching the test runner. The child leaves with _exit, so no destructor or leak check of the
// parent's objects runs twice.
std::string runInChild(const std::function<std::string()>& body);

}  // namespace drav::test
