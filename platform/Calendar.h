#pragma once

#include <chrono>
#include <optional>

namespace drav::platform {

// Calendar arithmetic in the local time zone (TZ): "7 days ago" keeps the wall-clock time of
// day across a daylight-saving change, unlike subtracting 7 × 86400 seconds.

// The same local time of day `days` calendar days later (earlier when negative); none when the
// result cannot be represented.
std::optional<std::chrono::system_clock::time_point> addingCalendarDays(
    std::chrono::system_clock::time_point date, int days);

}  // namespace drav::platform
