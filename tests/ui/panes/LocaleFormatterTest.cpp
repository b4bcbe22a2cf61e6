/*
 * Checks LocaleFormatter's texts and the table that gives each text category its title, symbol and
 * colour. Grouped numbers and short times follow the QLocale passed in, while day and month texts
 * are Russian even under en_US. Dates are built in UTC and read in the local zone, so the date
 * tests hold a ScopedTimeZone before they format.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "hud/Theme.h"
#include "tests/support/ScopedEnvironment.h"
#include "ui/panes/CategoryPresentation.h"
#include "ui/panes/LocaleFormatter.h"
#include "tests/ui/panes/UtcTime.h"

namespace drav {
namespace {

using namespace std::chrono;
using Date = LocaleFormatter::Date;

using test::utc;

// The Russian group separator is a no-break space, U+00A0, so an ordinary space in the expected
// text would not match. The sign stays outside the grouping: -1234 becomes -1,234.
TEST(LocaleFormatter, GroupsIntegersByTheLocale) {
    struct Case {
        const char* locale;
        std::int64_t value;
        const char* text;
    };
    const Case cases[] = {
        {"ru_RU", 1'000'000, "1\u00a0000\u00a0000"},
        {"en_US", 1'000'000, "1,000,000"},
        {"en_US", 999, "999"},
        {"ru_RU", 0, "0"},
        {"en_US", -1234, "-1,234"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(LocaleFormatter(QLocale(c.locale)).groupedInteger(c.value), c.text);
    }
}

TEST(LocaleFormatter, ShortTimeInTheLocalZone) {
    test::ScopedTimeZone zone("MSK-3");
    const Date date = utc(2026, 12, 7, 11, 5);  // 14:05 in Moscow
    // Both calls format the same instant; the locale alone picks the 24-hour or the 12-hour form.
    EXPECT_EQ(LocaleFormatter(QLocale("ru_RU")).shortTime(date), "14:05");
    EXPECT_EQ(LocaleFormatter(QLocale("en_US")).shortTime(date), "2:05 PM");
}

TEST(LocaleFormatter, DayAndMonthInRussianOnTheLocalDay) {
    struct Case {
        const char* zone;
        Date date;
        const char* dayAndMonth;
        const char* withYear;
    };
    const Case cases[] = {
        {"MSK-3", utc(2026, 12, 7, 11), "7 декабря", "7 декабря 2026"},
        // 22:30 UTC is already the next day in Moscow and still the same day in New York.
        {"MSK-3", utc(2026, 3, 31, 22, 30), "1 апреля", "1 апреля 2026"},
        {"EST5EDT", utc(2026, 3, 31, 22, 30), "31 марта", "31 марта 2026"},
        {"UTC0", utc(2024, 5, 15, 0), "15 мая", "15 мая 2024"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dayAndMonth);
        // Set anew for each row and before the formatter is used, since the zone decides the day:
        // the same 22:30 UTC is 01:30 on 1 April in Moscow and 18:30 on 31 March in New York.
        test::ScopedTimeZone zone(c.zone);
        const LocaleFormatter formatter(QLocale("en_US"));  // the headers stay Russian
        EXPECT_EQ(formatter.dayAndMonth(c.date), c.dayAndMonth);
        EXPECT_EQ(formatter.dayMonthAndYear(c.date), c.withYear);
    }
}

TEST(LocaleFormatter, UppercasesCyrillicWithoutLocaleRules) {
    // Digits and spaces pass through unchanged. Cyrillic needs Unicode case mapping, which a
    // byte-wise toupper would not give.
    EXPECT_EQ(LocaleFormatter::uppercased("7 декабря"), "7 ДЕКАБРЯ");
    EXPECT_EQ(LocaleFormatter::uppercased("ёж i"), "ЁЖ I");  // no Turkish dotted I
    EXPECT_EQ(LocaleFormatter::uppercased(""), "");
}

TEST(CategoryPresentation, EveryCategoryHasItsOwnRowAndNoneIsOther) {
    struct Case {
        TextCategory category;
        const char* title;
        const char* symbol;
        QColor color;
    };
    const Case cases[] = {
        {TextCategory::docs, "Документы", "doc.text", QColor(48, 209, 88)},
        {TextCategory::messages, "Сообщения", "bubble.left.and.bubble.right", QColor(10, 132, 255)},
        {TextCategory::tasks, "Задачи", "checklist", QColor(255, 158, 10)},
        {TextCategory::emails, "Письма", "envelope", QColor(255, 55, 95)},
        {TextCategory::ideas, "Идеи", "lightbulb", QColor(191, 90, 242)},
        {TextCategory::code, "Код", "chevron.left.forwardslash.chevron.right",
         QColor(100, 210, 255)},
        {TextCategory::notes, "Заметки", "note.text", QColor(255, 214, 10)},
        {TextCategory::other, "Другое", "tray", QColor(142, 142, 147)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const auto shown = CategoryPresentation::of(c.category);
        EXPECT_EQ(shown.title, c.title);
        EXPECT_EQ(shown.symbol, c.symbol);
        // rgb() compares the 8-bit channels and leaves out alpha and the way the colour was
        // specified.
        EXPECT_EQ(shown.color.rgb(), c.color.rgb());
    }
    // A missing category is shown with the title and symbol of other, so a caller needs no branch
    // for it.
    const auto none = CategoryPresentation::of(std::optional<TextCategory>());
    EXPECT_EQ(none.symbol, "tray");
    EXPECT_EQ(none.title, "Другое");
}

}  // namespace
}  // namespace drav
