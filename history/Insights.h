#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "base/Json.h"

namespace drav {

// The statistics of the user's dictation as one snapshot, kept in "insights.json".
struct Insights {
    using Date = std::chrono::system_clock::time_point;

    Date generatedAt{};
    std::int64_t totalWords = 0;
    double totalMinutes = 0;  // never negative
    std::int64_t wordsLastWeek = 0;
    std::int64_t wordsLastMonth = 0;
    std::int64_t entriesCount = 0;
    std::int64_t daysUsed = 0;  // distinct local days with a dictation, over the whole history
    double avgWordsPerMinute = 0;
    std::map<std::string, std::int64_t> categoryBreakdown;  // category raw value -> words
    std::map<std::string, std::int64_t> topWords;           // word -> occurrences, at most 15
    std::map<std::string, std::int64_t> heatmap;  // "yyyy-MM-dd" -> words, the last 28 days
    std::optional<std::string> llmSummary;

    bool operator==(const Insights&) const = default;
};

// Keys named after the fields, the date as ISO 8601 text in UTC with whole seconds, llmSummary
// left out when absent. Reading requires every key but llmSummary and refuses negative counts
// and minutes (JsonError).
platform::json::Value toJson(const Insights& insights);
Insights insightsFromJson(const platform::json::Value& value);

}  // namespace drav
