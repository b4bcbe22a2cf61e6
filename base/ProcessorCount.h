#pragma once

namespace drav::platform {

// The number of processors the system has configured, online or not; at least 1.
int processorCount();

}  // namespace drav::platform
