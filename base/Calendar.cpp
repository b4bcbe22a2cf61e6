/*
 * Moves between clock times and local calendar days through the C library's localtime_r and
 * mktime, reporting as none what either side cannot represent.
 */
#include "base/Calendar.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace drav::platform {

std::optional<std::chrono::system_clock::time_point> clockTime(std::chrono::sys_seconds time) {
    using namespace std::chrono;
    // Rounded inwards, so both limits are whole seconds the clock can hold.
    constexpr auto earliest = ceil<seconds>(system_clock::time_point::min());
    constexpr auto latest = floor<seconds>(system_clock::time_point::max());
    if (time < earliest || time > latest) return std::nullopt;
    return time_point_cast<system_clock::duration>(time);
}

std::optional<std::chrono::system_clock::time_point> addingCalendarDays(
    std::chrono::system_clock::time_point date, int days) {
    using namespace std::chrono;
    const auto sinceEpoch = date.time_since_epoch();
    // Rounding down keeps the fraction from 0 up to one second even before 1970: -0.25 s splits
    // into -1 s and 0.75 s.
    const auto wholeSeconds = floor<seconds>(sinceEpoch);
    const auto fraction = sinceEpoch - wholeSeconds;
    const std::time_t time = static_cast<std::time_t>(wholeSeconds.count());
    std::tm local{};
    if (!localtime_r(&time, &local)) return std::nullopt;
    // mktime normalizes a day outside the month: 3 January minus 7 gives day -4, which is 27
    // December.
    local.tm_mday += days;
    // Let mktime decide whether daylight saving applies on the new day.
    local.tm_isdst = -1;
    // -1 is also the valid time one second before 1970, so errno tells a failure apart.
    errno = 0;
    const std::time_t moved = std::mktime(&local);
    if (moved == static_cast<std::time_t>(-1) && errno != 0) return std::nullopt;
    const auto whole = clockTime(sys_seconds(seconds(moved)));
    const auto rest = duration_cast<system_clock::duration>(fraction);  // never negative
    if (!whole) return std::nullopt;
    // The subtraction could itself overflow for a negative time, hence the sign test first; there,
    // adding under a second cannot pass the maximum.
    if (whole->time_since_epoch() > rest.zero() && rest > system_clock::time_point::max() - *whole)
        return std::nullopt;
    return *whole + rest;
}

std::optional<std::chrono::year_month_day> localDay(std::chrono::system_clock::time_point date) {
    using namespace std::chrono;
    const std::time_t time =
        static_cast<std::time_t>(floor<seconds>(date.time_since_epoch()).count());
    std::tm local{};
    if (!localtime_r(&time, &local)) return std::nullopt;
    // tm counts years from 1900 and months from 0.
    return year_month_day(year(local.tm_year + 1900),
                          month(static_cast<unsigned>(local.tm_mon + 1)),
                          day(static_cast<unsigned>(local.tm_mday)));
}

std::string dayKey(std::chrono::year_month_day day) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()),
                  static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
    return text;
}

}  // namespace drav::platform
