/*
 * Checks that the processor count is positive and no lower than the standard library's figure,
 * possibly zero.
 */
#include <gtest/gtest.h>

#include <thread>

#include "base/ProcessorCount.h"

namespace drav::platform {
namespace {

TEST(ProcessorCount, CountsConfiguredProcessorsNotOnlyTheOnlineOnes) {
    EXPECT_GE(processorCount(), 1);
    EXPECT_GE(processorCount(), static_cast<int>(std::thread::hardware_concurrency()));
}

}  // namespace
}  // namespace drav::platform
