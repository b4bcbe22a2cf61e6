/*
 * Checks the numbers and Russian texts derived from an Insights snapshot before a widget draws
 * them. The first tests call the free helpers of insightsView with tables of inputs; later ones
 * build an InsightsPaneModel from a snapshot, a given now and a LocaleFormatter, then read its
 * cards, month and update line. Now is passed in, so ages are exact, but the local day comes from
 * the current time zone, so the tests that build a model hold a ScopedTimeZone first.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <chrono>
#include <string>
#include <vector>

#include "tests/support/ScopedEnvironment.h"
#include "ui/panes/InsightsPaneModel.h"
#include "ui/panes/LocaleFormatter.h"
#include "tests/ui/panes/UtcTime.h"

namespace drav {
namespace {

using namespace std::chrono;
using namespace insightsView;

using test::utc;

// Pages and minutes are truncated. Pages are words / 250, so 249 gives 0 and 840 (3.36) gives 3.
// The times fit 56 words a minute: 250 / 56 is 4.46, shown as 4 minutes, and 8400 / 56 is 150
// minutes, shown as 2.5 hours.
TEST(InsightsCards, PagesAndSavedTime) {
    struct Case {
        std::int64_t words;
        const char* pages;
        const char* saved;
    };
    const Case cases[] = {
        {249, "≈ 0 страниц A4", "4м"},
        {250, "≈ 1 страниц A4", "4м"},
        {840, "≈ 3 страниц A4", "15м"},
        {3360, "≈ 13 страниц A4", "1.0ч"},  // exactly 60 minutes is shown in hours
        {8400, "≈ 33 страниц A4", "2.5ч"},
        {1'000'000, "≈ 4000 страниц A4", "297.6ч"},  // no grouping in the subtitle
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        EXPECT_EQ(pagesSubtitle(c.words), c.pages);
        EXPECT_EQ(savedTime(c.words), c.saved);
    }
}

// A height is 32 * value / peak, raised to 4 where it comes out lower: with a peak of 100, 25
// gives 8 and 0 gives 4. The divisor is at least 1, so an all-zero series does not divide by zero,
// and an empty series gives no bars.
TEST(InsightsCards, SparklineBarsNeverLowerThanFour) {
    struct Case {
        std::vector<double> series;
        std::vector<double> heights;
    };
    const Case cases[] = {
        {{0, 50, 100, 0, 0, 0, 25}, {4, 16, 32, 4, 4, 4, 8}},
        {{0, 0, 0}, {4, 4, 4}},
        {{1, 0}, {32, 4}},    // a peak of 1 fills the strip
        {{0.5, 0}, {16, 4}},  // below 1 the scale stays 1
        {{}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(sparklineHeights(c.series), c.heights);
}

// The week and the month are read under the local day's key: at 22:30 UTC it is already the
// next day in Moscow.
TEST(InsightsCards, DaysAreKeyedByTheLocalDay) {
    // POSIX zone strings count westward, so MSK-3 is three hours ahead of UTC.
    test::ScopedTimeZone zone("MSK-3");
    const Date now = utc(2026, 1, 15, 22, 30);  // 16 January in Moscow
    Insights insights;
    insights.generatedAt = now;
    insights.totalWords = 175;
    // The days sit on the edges of both windows. The week runs from 10 to 16 January, so 9 January
    // is outside it but in the month; the month starts on 20 December, 27 days back, so 19
    // December is in neither. Keyed by the UTC day, the week would start with 999 and lose the 25.
    insights.heatmap = {{"2026-01-11", 50},  {"2026-01-12", 100}, {"2026-01-16", 25},
                        {"2026-01-09", 999}, {"2025-12-20", 7},   {"2025-12-19", 8}};
    const InsightsPaneModel model(insights, now, LocaleFormatter(QLocale("ru_RU")));
    EXPECT_EQ(model.cards[0].series, (std::vector<double>{0, 50, 100, 0, 0, 0, 25}));
    EXPECT_TRUE(model.cards[1].series.empty());

    ASSERT_EQ(model.month.size(), 28u);
    // Cells run oldest first in four rows of seven, so the last row is the sparkline's week and
    // cell (2, 6) is the day just before it.
    EXPECT_EQ(model.month[static_cast<std::size_t>(cellIndex(0, 0))].words, 7);   // 27 days ago
    EXPECT_EQ(model.month[static_cast<std::size_t>(cellIndex(3, 6))].words, 25);  // today
    EXPECT_EQ(model.month[static_cast<std::size_t>(cellIndex(3, 0))].words, 0);   // 10 January
    EXPECT_EQ(model.month[static_cast<std::size_t>(cellIndex(2, 6))].words, 999);
    EXPECT_EQ(model.monthTooltips.back(), "16 янв.: 25 слов");
    EXPECT_EQ(model.monthTooltips.front(), "20 дек.: 7 слов");
}

// Opacity is 0.1 + 0.75 * words / scale, so 100 of 200 gives 0.475 and a day without words still
// shows at 0.1. The scale is the busiest day but at least 1, which keeps the division defined when
// there are no words or no days.
TEST(InsightsActivity, ScaleAndOpacity) {
    const auto days = [](std::vector<std::int64_t> words) {
        std::vector<ActivityDay> list;
        for (auto w : words) list.push_back({Date{}, w});
        return list;
    };
    EXPECT_EQ(activityScale(days({0, 200, 100})), 200);
    EXPECT_DOUBLE_EQ(cellOpacity(200, 200), 0.85);
    EXPECT_DOUBLE_EQ(cellOpacity(100, 200), 0.475);
    EXPECT_DOUBLE_EQ(cellOpacity(0, 200), 0.1);
    EXPECT_EQ(activityScale(days({0, 1, 0})), 1);
    EXPECT_EQ(activityScale(days({0, 0})), 1);
    EXPECT_EQ(activityScale({}), 1);
    EXPECT_DOUBLE_EQ(cellOpacity(1, 1), 0.85);
}

// A share is 100 * count / total cut to an integer, so the rows may add up to less than 100: three
// equal counts give 33 each. The total includes keys that are no category, as 10 of 10 + 30 gives
// 25. The 29 of 100 case guards the arithmetic: in doubles 0.29 * 100 is just under 29 and would
// be cut to 28.
TEST(InsightsCategories, SharesAreTruncatedIntegers) {
    struct Row {
        TextCategory category;
        std::int64_t share;
    };
    struct Case {
        const char* name;
        std::map<std::string, std::int64_t> breakdown;
        std::vector<Row> rows;
    };
    const Case cases[] = {
        {"three equal",
         {{"docs", 10}, {"code", 10}, {"ideas", 10}},
         {{TextCategory::docs, 33}, {TextCategory::ideas, 33}, {TextCategory::code, 33}}},
        {"unknown keys only divide", {{"docs", 10}, {"poems", 30}}, {{TextCategory::docs, 25}}},
        {"29 of 100 is 29",
         {{"notes", 29}, {"other", 71}},
         {{TextCategory::other, 71}, {TextCategory::notes, 29}}},
        {"zeros dropped, highest first, ties in declared order",
         {{"other", 5}, {"messages", 0}, {"emails", 5}, {"tasks", 9}},
         {{TextCategory::tasks, 47}, {TextCategory::emails, 26}, {TextCategory::other, 26}}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rows = categoryRows(c.breakdown);
        // A size mismatch has to stop here, or the loop would index past the end of the shorter
        // list.
        ASSERT_EQ(rows.size(), c.rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].category, c.rows[i].category);
            EXPECT_EQ(rows[i].sharePercent, c.rows[i].share);
        }
    }
}

TEST(InsightsWords, FifteenChipsByCountThreeHighlighted) {
    std::map<std::string, std::int64_t> twenty;
    // Counts cycle through 0 to 4, four words each, and the three-digit numbers make string order
    // equal number order. Sixteen words have a count above 0, so the fifteen chips end inside the
    // group with count 1.
    for (int i = 0; i < 20; ++i) twenty["w" + std::to_string(100 + i)] = i % 5;
    const auto chips = frequentWords(twenty);
    ASSERT_EQ(chips.size(), 15u);
    EXPECT_EQ(chips[0].word, "w104");  // count 4, the smallest word of the four
    EXPECT_EQ(chips[1].word, "w109");
    EXPECT_EQ(chips[14].count, 1);
    for (std::size_t i = 0; i < chips.size(); ++i) EXPECT_EQ(chips[i].highlighted, i < 3) << i;

    // With fewer than three words, every chip is highlighted.
    const auto two = frequentWords({{"привет", 3}, {"мир", 8}});
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].word, "мир");
    EXPECT_TRUE(two[0].highlighted && two[1].highlighted);
}

// No snapshot and a snapshot with zero words both hide the statistics; only the second has a time
// to show in the update line.
TEST(InsightsPaneModel, EmptyCardWithoutWordsButTheUpdateLineWithASnapshot) {
    test::ScopedTimeZone zone("UTC0");
    const LocaleFormatter formatter(QLocale("ru_RU"));
    const Date now = utc(2026, 12, 7, 12);
    const InsightsPaneModel none(std::nullopt, now, formatter);
    EXPECT_FALSE(none.hasSnapshot);
    EXPECT_FALSE(none.showsStatistics);
    EXPECT_EQ(none.updatedText, "");

    Insights empty;
    empty.generatedAt = now;
    const InsightsPaneModel zero(empty, now, formatter);
    EXPECT_TRUE(zero.hasSnapshot);
    EXPECT_FALSE(zero.showsStatistics);
    EXPECT_EQ(zero.updatedText, "Обновлено сейчас");
}

// The texts that follow the locale, with ru_RU and an unset ("C") locale giving the same.
TEST(InsightsPaneModel, LocaleTextsInRussian) {
    test::ScopedTimeZone zone("MSK-3");
    const Date now = utc(2026, 12, 7, 12);
    for (const char* name : {"ru_RU", "C"}) {
        SCOPED_TRACE(name);
        // The braces are needed: with parentheses this line would declare a function that takes a
        // QLocale called name.
        const LocaleFormatter formatter{QLocale(name)};
        Insights insights;
        insights.generatedAt = now - minutes(5);
        insights.totalWords = 1234567;
        insights.avgWordsPerMinute = 99.5;
        insights.daysUsed = 1234;
        insights.heatmap = {{"2026-12-07", 150}};
        const InsightsPaneModel model(insights, now, formatter);
        EXPECT_EQ(model.updatedText, "Обновлено 5 минут назад");
        // 99.5 is rounded up to a whole number. Of the two counts below, the total words are
        // grouped with no-break spaces and the days used are not grouped.
        EXPECT_EQ(model.cards[0].value, "100");
        EXPECT_EQ(model.cards[1].value, "1\u00a0234\u00a0567");
        EXPECT_EQ(model.cards[2].value, "1234");
        EXPECT_EQ(model.monthTooltips.back(), "7 дек.: 150 слов");

        EXPECT_EQ(formatter.relativeAge(now, now), "сейчас");
        EXPECT_EQ(formatter.relativeAge(now - seconds(59), now), "59 секунд назад");
        EXPECT_EQ(formatter.relativeAge(now - hours(24), now), "вчера");
        // Ages are cut down to the largest whole unit, so 3 hours 59 minutes is still 3 hours.
        EXPECT_EQ(formatter.relativeAge(now - hours(3) - minutes(59), now), "3 часа назад");
        EXPECT_EQ(formatter.relativeAge(now - days(400), now), "в прошлом году");
    }
}

}  // namespace
}  // namespace drav
