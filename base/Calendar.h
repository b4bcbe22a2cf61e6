#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace drav::platform {

// Calendar arithmetic in the local time zone (TZ): "7 days ago" keeps the wall-clock time of
// day across a daylight-saving change, unlike subtracting 7 × 86400 seconds.

// The clock time of a count of seconds since 1970 UTC; none outside the clock's range (about
// 1677-09-21 to 2262-04-11), where converting would wrap around.
std::optional<std::chrono::system_clock::time_point> clockTime(std::chrono::sys_seconds time);

// The same local time of day `days` calendar days later (earlier when negative); none when the
// result cannot be represented.
std::optional<std::chrono::system_clock::time_point> addingCalendarDays(
    std::chrono::system_clock::time_point date, int days);

// The calendar day on which `date` falls in the local time zone; none when it cannot be
// represented.
std::optional<std::chrono::year_month_day> localDay(std::chrono::system_clock::time_point date);

// The day as "yyyy-MM-dd".
std::string dayKey(std::chrono::year_month_day day);

}  // namespace drav::platform
