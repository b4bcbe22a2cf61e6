#pragma once

#include <unicode/uversion.h>

#include <QLocale>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

U_NAMESPACE_BEGIN
class Calendar;
class RelativeDateTimeFormatter;
class SimpleDateFormat;
U_NAMESPACE_END

namespace drav {

// The texts of the windows that follow a locale: counts with the user's grouping, the time of
// day in the user's short style, and the Russian day-and-month of the history's headers (the
// interface is Russian whatever the user's locale). Times are read in the local zone (TZ).
// Main thread only: one formatter serves many texts. A "C" or "POSIX" locale means none was set
// and reads as ru_RU.
class LocaleFormatter {
public:
    using Date = std::chrono::system_clock::time_point;

    explicit LocaleFormatter(QLocale locale = QLocale());
    ~LocaleFormatter();
    LocaleFormatter(const LocaleFormatter&) = delete;
    LocaleFormatter& operator=(const LocaleFormatter&) = delete;

    // 1234567 as "1 234 567" in ru_RU, "1,234,567" in en_US.
    std::string groupedInteger(std::int64_t value) const;
    // The time of day only, in the locale's short style ("14:05", "2:05 PM").
    std::string shortTime(Date date) const;
    // "7 декабря": day without a leading zero and the month's full name as in a date.
    std::string dayAndMonth(Date date) const;
    // "7 декабря 2024".
    std::string dayMonthAndYear(Date date) const;
    // The day and the abbreviated month in the locale: "7 дек.", "Dec 7".
    std::string dayAndAbbreviatedMonth(Date date) const;
    // How long before `now` the date was, in its largest whole unit from seconds to years and
    // named where the locale has a name: "сейчас", "5 минут назад", "вчера".
    std::string relativeAge(Date date, Date now) const;

    // Unicode upper-casing without any locale's special rules: "7 ДЕКАБРЯ".
    static std::string uppercased(std::string_view text);

private:
    std::string format(icu::SimpleDateFormat& formatter, Date date) const;

    QLocale locale_;
    std::unique_ptr<icu::SimpleDateFormat> dayAndMonth_;
    std::unique_ptr<icu::SimpleDateFormat> dayMonthAndYear_;
    std::unique_ptr<icu::SimpleDateFormat> dayAndAbbreviatedMonth_;
    std::unique_ptr<icu::RelativeDateTimeFormatter> relative_;
    std::unique_ptr<icu::Calendar> wallClock_;
};

}  // namespace drav
