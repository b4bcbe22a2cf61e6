#pragma once

#include <chrono>

namespace drav::test {

// A moment given in UTC, for the texts and charts that depend on the date.
inline std::chrono::system_clock::time_point utc(int y, unsigned m, unsigned d, int hour,
                                                 int minute = 0) {
    using namespace std::chrono;
    return sys_days(year(y) / month(m) / day(d)) + hours(hour) + minutes(minute);
}

}  // namespace drav::test
