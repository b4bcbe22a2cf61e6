#include <gtest/gtest.h>

#include "base/Calendar.h"
#include "base/Json.h"
#include "tests/support/ScopedEnvironment.h"

namespace drav::platform {
namespace {

using namespace std::chrono;

// Central Europe with its clock changes, as a rule that needs no time-zone database.
constexpr const char* centralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

std::string localDayKey(const char* isoDate) {
    const auto day = localDay(*json::parseIsoDate(isoDate));
    return day ? dayKey(*day) : "none";
}

TEST(Calendar, LocalDayIsTheDayOnTheWallClockOfTheLocalZone) {
    struct Case {
        const char* zone;
        const char* date;
        const char* day;
    };
    const Case cases[] = {
        {"MSK-3", "2026-01-15T20:59:59Z", "2026-01-15"},
        {"MSK-3", "2026-01-15T21:00:00Z", "2026-01-16"},
        {"UTC0", "2026-01-15T23:59:59Z", "2026-01-15"},
        {"EST5", "2026-01-01T04:59:59Z", "2025-12-31"},
        // Around the spring change (01:00 UTC on 2026-03-29): midnight is an hour earlier in
        // UTC after it.
        {centralEurope, "2026-03-28T23:00:00Z", "2026-03-29"},
        {centralEurope, "2026-03-29T21:59:59Z", "2026-03-29"},
        {centralEurope, "2026-03-29T22:00:00Z", "2026-03-30"},
        // The autumn day has 25 hours.
        {centralEurope, "2026-10-24T22:00:00Z", "2026-10-25"},
        {centralEurope, "2026-10-25T22:59:59Z", "2026-10-25"},
        {centralEurope, "2026-10-25T23:00:00Z", "2026-10-26"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.date);
        test::ScopedTimeZone zone(c.zone);
        EXPECT_EQ(localDayKey(c.date), c.day);
    }
}

TEST(Calendar, DayKeysPadEveryField) {
    EXPECT_EQ(dayKey(year(2026) / March / 5), "2026-03-05");
    EXPECT_EQ(dayKey(year(987) / December / 31), "0987-12-31");
}

TEST(Calendar, AddingDaysKeepsTheWallClockTimeAcrossAClockChange) {
    test::ScopedTimeZone zone(centralEurope);
    // 12:00 CEST on 1 April; a week earlier is 12:00 CET, which is an hour later in UTC than
    // a fixed 7 × 86400 s would give.
    const auto moved = addingCalendarDays(*json::parseIsoDate("2026-04-01T10:00:00Z"), -7);
    ASSERT_TRUE(moved);
    EXPECT_EQ(json::isoDateText(*moved), "2026-03-25T11:00:00Z");
}

TEST(Calendar, DaysThatLeaveTheClocksRangeGiveNoDateInsteadOfWrapping) {
    test::ScopedTimeZone zone("UTC0");
    const auto last = *json::parseIsoDate("2262-04-11T23:47:16Z") + nanoseconds(854775807);
    ASSERT_EQ(last, system_clock::time_point::max());
    EXPECT_FALSE(addingCalendarDays(last, 1));
    EXPECT_FALSE(addingCalendarDays(last - days(1) + nanoseconds(1), 1));
    EXPECT_EQ(addingCalendarDays(last - days(1), 1), last);
    const auto first = *json::parseIsoDate("1677-09-21T00:12:44Z");
    EXPECT_FALSE(addingCalendarDays(first, -1));
    EXPECT_EQ(addingCalendarDays(first + days(1), -1), first);
}

}  // namespace
}  // namespace drav::platform
