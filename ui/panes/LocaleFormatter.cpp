#include "ui/panes/LocaleFormatter.h"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <QTime>
#include <ctime>

#include "base/Calendar.h"

namespace drav {
namespace {

std::unique_ptr<icu::SimpleDateFormat> russianFormatter(const char* pattern) {
    UErrorCode status = U_ZERO_ERROR;
    auto formatter = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern),
                                                             icu::Locale("ru", "RU"), status);
    if (U_FAILURE(status)) return nullptr;
    // The day is found in the local zone by the C library (as everywhere else in the program)
    // and handed over as noon UTC of that day, so ICU's own idea of the zone never matters.
    formatter->adoptTimeZone(icu::TimeZone::createTimeZone("Etc/UTC"));
    return formatter;
}

std::string utf8(const icu::UnicodeString& text) {
    std::string result;
    text.toUTF8String(result);
    return result;
}

}  // namespace

LocaleFormatter::LocaleFormatter(QLocale locale)
    : locale_(std::move(locale)),
      dayAndMonth_(russianFormatter("d MMMM")),
      dayMonthAndYear_(russianFormatter("d MMMM y")) {}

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

std::string LocaleFormatter::uppercased(std::string_view text) {
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
    unicode.toUpper(icu::Locale::getRoot());
    return utf8(unicode);
}

}  // namespace drav
