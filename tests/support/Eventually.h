#pragma once

#include <chrono>
#include <functional>

namespace drav::test {

// Polls `condition` every few milliseconds until it holds or `timeout` of real time passes: for
// what another thread (a worker, a server, a daemon) brings about.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace drav::test
