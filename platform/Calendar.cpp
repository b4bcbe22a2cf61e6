/*
 * Moves a time point by whole days through the broken-down local time, so the wall-clock time
 * survives daylight-saving changes and the part below a second is set aside and added back.
 */
#include "platform/Calendar.h"

#include <cerrno>
#include <ctime>

namespace drav::platform {

std::optional<std::chrono::system_clock::time_point> addingCalendarDays(
    std::chrono::system_clock::time_point date, int days) {
    using namespace std::chrono;
    const auto sinceEpoch = date.time_since_epoch();
    // Rounds down, not towards zero: -0.25 s becomes -1 with a fraction of 0.75, so the fraction
    // is never negative.
    const auto wholeSeconds = floor<seconds>(sinceEpoch);
    const auto fraction = sinceEpoch - wholeSeconds;
    const std::time_t time = static_cast<std::time_t>(wholeSeconds.count());
    std::tm local{};
    if (!localtime_r(&time, &local)) return std::nullopt;
    // The day may leave its month: 31 January plus 1 is day 32, which mktime turns into 1
    // February.
    local.tm_mday += days;
    // Let mktime decide whether daylight saving applies on the new day.
    local.tm_isdst = -1;
    // -1 is also the valid second before the epoch, so only a set errno marks a failure.
    errno = 0;
    const std::time_t moved = std::mktime(&local);
    if (moved == static_cast<std::time_t>(-1) && errno != 0) return std::nullopt;
    return system_clock::time_point(duration_cast<system_clock::duration>(seconds(moved)) +
                                    duration_cast<system_clock::duration>(fraction));
}

}  // namespace drav::platform
