#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "base/Json.h"
#include "base/Uuid.h"
#include "speech/TextCategory.h"

namespace drav {

// One dictation, transcribed or failed, as the history keeps it.
struct HistoryEntry {
    using Date = std::chrono::system_clock::time_point;

    platform::Uuid id{platform::Uuid::Bytes{}};
    Date createdAt{};
    double durationSec = 0;
    std::string text;  // empty for a failed dictation
    std::optional<std::string> errorMessage;
    std::optional<std::string> modelUsed;
    std::optional<double> costUSD;
    std::optional<std::int64_t> promptTokens;
    std::optional<std::int64_t> completionTokens;
    std::optional<std::string> appContext;  // the application that was in front
    std::optional<TextCategory> category;   // set after classification
    std::optional<std::string> audioPath;   // the saved recording kept for a retry

    bool operator==(const HistoryEntry&) const = default;
};

// The database keeps times as seconds since 1970-01-01 00:00:00 UTC.
double unixSeconds(HistoryEntry::Date date);
// None for values that are not finite or lie too far from today to be a date of ours.
std::optional<HistoryEntry::Date> dateFromUnixSeconds(double seconds);

// The JSON form of the legacy "history.json": keys named after the fields, the date as ISO 8601
// text with a zone and whole seconds, absent optionals left out. Reading requires "id",
// "createdAt", "durationSec" and "text" and refuses a category that is none of ours (JsonError).
platform::json::Value toJson(const HistoryEntry& entry);
HistoryEntry historyEntryFromJson(const platform::json::Value& value);

}  // namespace drav
