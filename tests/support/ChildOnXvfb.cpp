/*
 * Starts a private X server and reruns one test of this binary against it.
 */
#include "tests/support/ChildOnXvfb.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/ChildProcess.h"
#include "tests/support/Tier.h"
#include "tests/support/XvfbServer.h"

namespace drav::test {

void runChildOnXvfb(const std::string& filter, const char* childVariable) {
    if (std::getenv(childVariable)) GTEST_FAIL() << "the copy runs the child test only";
    if (!XvfbServer::isInstalled()) DRAV_TIER_UNAVAILABLE("Xvfb is not installed");
    // A local is enough: runTestInFreshCopy returns only after the copy has ended, so the server
    // outlives its client.
    XvfbServer xvfb;
    runTestInFreshCopy(filter,
                       {"DISPLAY=" + xvfb.displayName(), std::string(childVariable) + "=1"});
}

}  // namespace drav::test
