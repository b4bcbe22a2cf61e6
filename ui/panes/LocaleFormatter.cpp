/*
 * Turns counts and time points into display strings, with Qt doing numbers and clock times and ICU
 * doing dates and ages. The constructor builds the ICU objects once; a factory that fails leaves a
 * null pointer, and the methods that need that object then return an empty string. Dates go
 * through format(), which reduces a time point to its local day before ICU sees it, while ages
 * shift both ends to local wall-clock time and count between them. The const methods change the
 * shared calendar, so calls on one object must not overlap.
 */
#include "ui/panes/LocaleFormatter.h"

#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <QTime>
#include <ctime>
#include <optional>

#include "base/Calendar.h"

namespace drav {
namespace {

QLocale unsetAsRussian(QLocale locale) {
    return locale.language() == QLocale::C ? QLocale(QLocale::Russian, QLocale::Russia) : locale;
}

// Only the locale's name crosses to ICU: name() gives language and territory, such as "en_US", a
// form ICU accepts as an identifier.
icu::Locale icuLocale(const QLocale& locale) {
    return icu::Locale(locale.name().toStdString().c_str());
}

std::unique_ptr<icu::SimpleDateFormat> dateFormatter(const icu::UnicodeString& pattern,
                                                     const icu::Locale& locale) {
    // ICU calls do nothing when handed a status that already holds a failure, so each factory
    // starts with a fresh one.
    UErrorCode status = U_ZERO_ERROR;
    auto formatter = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
    if (U_FAILURE(status)) return nullptr;
    // The day is found in the local zone by the C library (as everywhere else in the program)
    // and handed over as noon UTC of that day, so ICU's own idea of the zone never matters.
    formatter->adoptTimeZone(icu::TimeZone::createTimeZone("Etc/UTC"));
    return formatter;
}

// Fixed to ru_RU whatever locale_ is. In a pattern, MMMM is the month as it stands beside a day
// ("декабря"), not the standalone form ("декабрь").
std::unique_ptr<icu::SimpleDateFormat> russianFormatter(const char* pattern) {
    return dateFormatter(icu::UnicodeString::fromUTF8(pattern), icu::Locale("ru", "RU"));
}

// A skeleton names the wanted fields but not their order: for "dMMM" the generator puts the day
// first in Russian and the month first in US English, with the locale's own punctuation.
std::unique_ptr<icu::SimpleDateFormat> skeletonFormatter(const char* skeleton,
                                                         const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status)) return nullptr;
    const icu::UnicodeString pattern = generator->getBestPattern(skeleton, status);
    if (U_FAILURE(status)) return nullptr;
    return dateFormatter(pattern, locale);
}

std::unique_ptr<icu::RelativeDateTimeFormatter> relativeFormatter(const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    auto formatter = std::make_unique<icu::RelativeDateTimeFormatter>(
        locale, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status)) return nullptr;
    return formatter;
}

// A calendar in UTC fed with local wall-clock times: differences come out in the user's days and
// months without ICU having to know the zone the C library reads.
std::unique_ptr<icu::Calendar> wallClockCalendar() {
    // The calendar adopts the zone it is given, and getGMT() returns a shared object ICU owns,
    // hence the clone.
    UErrorCode status = U_ZERO_ERROR;
    auto calendar =
        std::make_unique<icu::GregorianCalendar>(icu::TimeZone::getGMT()->clone(), status);
    if (U_FAILURE(status)) return nullptr;
    return calendar;
}

// The instant moved by its zone offset, so that a UTC calendar reads local time: 12:00 UTC in a
// UTC+3 zone has tm_gmtoff 10800, gains 10,800,000 ms and reads 15:00. The offset is the one in
// force at that date, so two times on either side of a clock change each get their own.
std::optional<UDate> wallClockMillis(std::chrono::system_clock::time_point date) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
    std::tm local{};
    if (!localtime_r(&seconds, &local)) return std::nullopt;
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    return static_cast<UDate>(millis) + static_cast<UDate>(local.tm_gmtoff) * 1000.0;
}

std::string utf8(const icu::UnicodeString& text) {
    std::string result;
    text.toUTF8String(result);
    return result;
}

}  // namespace

// locale_ is declared first and so is initialised first; the ICU objects below rely on reading it
// after an unset locale has been replaced.
LocaleFormatter::LocaleFormatter(QLocale locale)
    : locale_(unsetAsRussian(std::move(locale))),
      dayAndMonth_(russianFormatter("d MMMM")),
      dayMonthAndYear_(russianFormatter("d MMMM y")),
      dayAndAbbreviatedMonth_(skeletonFormatter("dMMM", icuLocale(locale_))),
      relative_(relativeFormatter(icuLocale(locale_))),
      wallClock_(wallClockCalendar()) {}

// Defined here because the header only forward-declares the ICU classes, and unique_ptr needs the
// complete types to delete them.
LocaleFormatter::~LocaleFormatter() = default;

std::string LocaleFormatter::groupedInteger(std::int64_t value) const {
    return locale_.toString(static_cast<qlonglong>(value)).toStdString();
}

std::string LocaleFormatter::shortTime(Date date) const {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
    std::tm local{};
    if (!localtime_r(&seconds, &local)) return {};
    return locale_.toString(QTime(local.tm_hour, local.tm_min, local.tm_sec), QLocale::ShortFormat)
        .toStdString();
}

std::string LocaleFormatter::dayAndMonth(Date date) const {
    return dayAndMonth_ ? format(*dayAndMonth_, date) : std::string();
}

std::string LocaleFormatter::dayMonthAndYear(Date date) const {
    return dayMonthAndYear_ ? format(*dayMonthAndYear_, date) : std::string();
}

std::string LocaleFormatter::dayAndAbbreviatedMonth(Date date) const {
    return dayAndAbbreviatedMonth_ ? format(*dayAndAbbreviatedMonth_, date) : std::string();
}

// Five and a half minutes give zero for years down to hours, then 5 for minutes, so the result is
// "5 minutes ago" and the seconds are dropped.
std::string LocaleFormatter::relativeAge(Date date, Date now) const {
    const auto from = wallClockMillis(date);
    const auto to = wallClockMillis(now);
    if (!relative_ || !wallClock_ || !from || !to) return {};
    struct Unit {
        UCalendarDateFields field;
        URelativeDateTimeUnit unit;
    };
    // Largest first: the loop stops at the first non-zero count, so another order would show a
    // smaller unit than necessary.
    static constexpr Unit units[] = {
        {UCAL_YEAR, UDAT_REL_UNIT_YEAR},         {UCAL_MONTH, UDAT_REL_UNIT_MONTH},
        {UCAL_WEEK_OF_YEAR, UDAT_REL_UNIT_WEEK}, {UCAL_DATE, UDAT_REL_UNIT_DAY},
        {UCAL_HOUR, UDAT_REL_UNIT_HOUR},         {UCAL_MINUTE, UDAT_REL_UNIT_MINUTE},
        {UCAL_SECOND, UDAT_REL_UNIT_SECOND},
    };
    // Walks from the date towards now, unit by unit, as a calendar counts whole units; the first
    // unit with a count is the one shown.
    UErrorCode status = U_ZERO_ERROR;
    wallClock_->setTime(*from, status);
    // A gap of less than a second leaves every count at zero, and the text is then made from zero
    // seconds, the locale's word for now.
    std::int32_t count = 0;
    URelativeDateTimeUnit shown = UDAT_REL_UNIT_SECOND;
    for (const Unit& unit : units) {
        // Counts whole units only and moves the calendar forward by them. The count is negative
        // when the date lies after now, and the sign change below then makes it a future age.
        count = wallClock_->fieldDifference(*to, unit.field, status);
        if (U_FAILURE(status)) return {};
        if (count != 0) {
            shown = unit.unit;
            break;
        }
    }
    icu::UnicodeString text;
    // Past ages count back from now, so the offset is negative.
    relative_->format(-static_cast<double>(count), shown, text, status);
    return U_FAILURE(status) ? std::string() : utf8(text);
}

// With a UTC+3 zone, 01:00 on 8 December is still 22:00 UTC on the 7th; taking the local day first
// and then its noon makes the text say the 8th. Returns an empty string when the local day can't
// be found.
std::string LocaleFormatter::format(icu::SimpleDateFormat& formatter, Date date) const {
    const auto day = platform::localDay(date);
    if (!day) return {};
    const auto noon = std::chrono::sys_days(*day) + std::chrono::hours(12);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(noon.time_since_epoch()).count();
    icu::UnicodeString text;
    formatter.format(static_cast<UDate>(millis), text);
    return utf8(text);
}

// The root locale keeps "i" turning into "I" even for a Turkish user. The result can be longer
// than the input, as "ß" becomes "SS".
std::string LocaleFormatter::uppercased(std::string_view text) {
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
    unicode.toUpper(icu::Locale::getRoot());
    return utf8(unicode);
}

}  // namespace drav
