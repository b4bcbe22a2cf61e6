#pragma once

#include "tests/support/XvfbServer.h"

namespace drav::test {

// The X server the test binary's QApplication runs on; null where Xvfb is not installed.
extern XvfbServer* xvfbServer;

}  // namespace drav::test
