#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace drav {

// Tokens and US-dollar cost of one chat call, or of two summed by the two-stage pipeline.
struct UsageInfo {
    std::int64_t promptTokens = 0;
    std::int64_t completionTokens = 0;
    std::int64_t totalTokens = 0;  // as the service reported it
    double costUSD = 0;
};

// What a pipeline recognised. The text may be empty; usage is absent from the local pipeline and
// from a cloud reply without a usage block.
struct SpeechResult {
    std::string text;
    std::optional<UsageInfo> usage;
};

}  // namespace drav
