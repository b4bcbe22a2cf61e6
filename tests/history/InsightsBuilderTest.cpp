#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "history/InsightsBuilder.h"
#include "base/Calendar.h"
#include "tests/support/ScopedEnvironment.h"

namespace drav {
namespace {

namespace json = platform::json;
using namespace std::chrono;
using Counts = std::map<std::string, std::int64_t>;

// Central Europe with its clock changes, as a rule that needs no time-zone database.
constexpr const char* centralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

Insights::Date at(const char* isoDate) {
    return *json::parseIsoDate(isoDate);
}

// The 28 keys from `today` back, counted on the calendar alone.
std::vector<std::string> daysBackFrom(year_month_day today) {
    std::vector<std::string> keys;
    for (int offset = 27; offset >= 0; --offset)
        keys.push_back(platform::dayKey(year_month_day(sys_days(today) - days(offset))));
    return keys;
}

std::vector<std::string> keysOf(const Counts& counts) {
    std::vector<std::string> keys;
    for (const auto& [key, count] : counts) keys.push_back(key);
    return keys;
}

class InsightsBuilderTest : public testing::Test {
protected:
    test::ScopedTimeZone zone_{"MSK-3"};
    const Insights::Date now_ = at("2026-01-15T12:00:00Z");
    InsightsBuilder builder_{now_};

    void add(const std::string& text, std::optional<TextCategory> category = std::nullopt,
             double durationSec = 60) {
        builder_.add(text, now_ - hours(1), durationSec, category);
    }
    Insights build() { return builder_.build(std::nullopt); }
};

TEST_F(InsightsBuilderTest, NoDictationsGiveZerosAndTwentyEightEmptyDays) {
    add("", TextCategory::tasks, 30);  // a failed dictation is not counted at all
    const auto insights = build();
    EXPECT_EQ(insights.generatedAt, now_);
    EXPECT_EQ(insights.totalWords, 0);
    EXPECT_EQ(insights.totalMinutes, 0);
    EXPECT_EQ(insights.wordsLastWeek, 0);
    EXPECT_EQ(insights.wordsLastMonth, 0);
    EXPECT_EQ(insights.entriesCount, 0);
    EXPECT_EQ(insights.daysUsed, 0);
    EXPECT_EQ(insights.avgWordsPerMinute, 0);
    EXPECT_TRUE(insights.categoryBreakdown.empty());
    EXPECT_TRUE(insights.topWords.empty());
    EXPECT_EQ(keysOf(insights.heatmap), daysBackFrom(year(2026) / January / 15));
    for (const auto& [day, words] : insights.heatmap) EXPECT_EQ(words, 0) << day;
    EXPECT_EQ(insights.llmSummary, std::nullopt);
}

TEST_F(InsightsBuilderTest, CountsWordsBetweenWhiteSpaceMinutesAndEntries) {
    add("Привет, мир!", std::nullopt, 30);            // 2 words
    add("  ", TextCategory::ideas, 30);               // an entry with no words
    add("что-то — вот\nещё 2024", std::nullopt, 60);  // 5: a dash and digits are words
    const auto insights = build();
    EXPECT_EQ(insights.entriesCount, 3);
    EXPECT_EQ(insights.totalWords, 7);
    EXPECT_EQ(insights.totalMinutes, 2);
    EXPECT_EQ(insights.avgWordsPerMinute, 3.5);
    EXPECT_EQ(insights.categoryBreakdown, (Counts{{"ideas", 0}, {"other", 7}}));
    EXPECT_EQ(insights.daysUsed, 1);
    EXPECT_EQ(insights.heatmap.at("2026-01-15"), 7);
}

TEST_F(InsightsBuilderTest, DurationsThatAreNegativeOrNotFiniteCountAsZero) {
    const double inf = std::numeric_limits<double>::infinity();
    for (const double bad : {-30.0, -inf, inf, std::nan("")}) add("одно слово", {}, bad);
    auto insights = build();
    EXPECT_EQ(insights.totalMinutes, 0);
    EXPECT_EQ(insights.avgWordsPerMinute, 0);
    EXPECT_EQ(insights.totalWords, 8);

    add("ещё", {}, 120);
    insights = build();
    EXPECT_EQ(insights.totalMinutes, 2);
    EXPECT_EQ(insights.avgWordsPerMinute, 4.5);

    // Durations near the largest double must not add up to infinity, which has no JSON form.
    add("ещё", {}, std::numeric_limits<double>::max());
    add("ещё", {}, std::numeric_limits<double>::max());
    EXPECT_TRUE(std::isfinite(build().totalMinutes));
}

TEST_F(InsightsBuilderTest, AVanishinglyShortDurationNeverMakesTheRateInfinite) {
    add("одно слово", {}, 1e-320);  // a subnormal: words ÷ minutes overflows
    const auto insights = build();
    EXPECT_GT(insights.totalMinutes, 0);
    EXPECT_EQ(insights.avgWordsPerMinute, 0);
}

TEST_F(InsightsBuilderTest, CategoriesCountTheWordsOfTheirEntries) {
    add("раз два три", TextCategory::tasks);
    add("четыре пять", TextCategory::tasks);
    add("шесть", TextCategory::code);
    add("без категории вообще", std::nullopt);
    add("семь", TextCategory::other);
    EXPECT_EQ(build().categoryBreakdown, (Counts{{"tasks", 5}, {"code", 1}, {"other", 4}}));
}

TEST_F(InsightsBuilderTest, TopWordCandidatesAreLowerCasedLetterRunsOfFiveCharactersOrMore) {
    struct Case {
        std::string text;
        Counts topWords;
    };
    const Case cases[] = {
        {"abcde123fghij", {{"abcde", 1}, {"fghij", 1}}},  // digits split, each side judged
        {"abcd abcde12abc", {{"abcde", 1}}},              // four letters never count
        {"Слово слово, СЛОВО!", {{"слово", 3}}},
        {"Который час? Потому что ОЧЕНЬ поздно", {{"поздно", 1}}},  // stop words, any case
        {"северо-западный ветер", {{"северо", 1}, {"западный", 1}, {"ветер", 1}}},
        {"cafe\u0301s cafe\u0301", {{"cafe\u0301s", 1}}},  // characters, not code points
        {"ёжики ЁЖИКИ", {{"ёжики", 2}}},
        {"the WHICH-while thing", {{"thing", 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        InsightsBuilder builder(now_);
        builder.add(c.text, now_, 10, std::nullopt);
        EXPECT_EQ(builder.build(std::nullopt).topWords, c.topWords);
    }
}

TEST_F(InsightsBuilderTest, TopWordsKeepTheFifteenMostFrequentAndBreakTiesAlphabetically) {
    // "wordp" once, "wordo" twice, ... "worda" sixteen times.
    std::string text;
    for (int i = 0; i < 16; ++i)
        for (int n = 0; n < 16 - i; ++n) text += "word" + std::string(1, char('a' + i)) + " ";
    add(text);
    auto topWords = build().topWords;
    EXPECT_EQ(topWords.size(), 15u);
    EXPECT_EQ(topWords.count("wordp"), 0u);
    EXPECT_EQ(topWords.at("worda"), 16);
    EXPECT_EQ(topWords.at("wordo"), 2);

    // Sixteen words seen once each, in reverse order: the same fifteen whatever the order.
    InsightsBuilder tied(now_);
    for (int i = 15; i >= 0; --i)
        tied.add("word" + std::string(1, char('a' + i)), now_, 1, std::nullopt);
    topWords = tied.build(std::nullopt).topWords;
    EXPECT_EQ(topWords.size(), 15u);
    EXPECT_EQ(topWords.count("wordp"), 0u);
    EXPECT_EQ(topWords.count("worda"), 1u);
}

TEST_F(InsightsBuilderTest, TheSummaryIsWhatTheCallerCarriesOver) {
    EXPECT_EQ(builder_.build("итог").llmSummary, "итог");
}

TEST(InsightsBuilder, WeekAndMonthGoBackCalendarDaysAcrossAClockChange) {
    test::ScopedTimeZone zone(centralEurope);
    // 12:00 CEST on 1 April. A week earlier is 12:00 CET on 25 March (11:00 UTC), an hour
    // later than 7 × 86400 s back; 30 days earlier is 12:00 CET on 2 March.
    InsightsBuilder builder(at("2026-04-01T10:00:00Z"));
    builder.add("one", at("2026-03-25T11:00:00Z"), 1, std::nullopt);  // exactly a week
    builder.add("two words", at("2026-03-25T10:59:59Z"), 1, std::nullopt);
    builder.add("three little words", at("2026-03-02T11:00:00Z"), 1, std::nullopt);
    builder.add("four words too old", at("2026-03-02T10:30:00Z"), 1, std::nullopt);
    const auto insights = builder.build(std::nullopt);
    EXPECT_EQ(insights.wordsLastWeek, 1);
    EXPECT_EQ(insights.wordsLastMonth, 6);
    EXPECT_EQ(insights.totalWords, 10);
}

TEST(InsightsBuilder, DaysAreLocalCalendarDaysOnBothSidesOfAClockChange) {
    test::ScopedTimeZone zone(centralEurope);
    // 00:30 CEST on 1 April, two days after the clocks went forward.
    InsightsBuilder builder(at("2026-03-31T22:30:00Z"));
    const std::pair<const char*, const char*> entries[] = {
        {"2026-03-31T22:10:00Z", "a b"},    // 00:10 CEST, 1 April
        {"2026-03-31T21:50:00Z", "c"},      // 23:50 CEST, 31 March
        {"2026-03-29T22:15:00Z", "d"},      // 00:15 CEST, 30 March
        {"2026-03-29T21:45:00Z", "e"},      // 23:45 CEST, 29 March
        {"2026-03-28T23:30:00Z", "f g h"},  // 00:30 CET, 29 March
        {"2026-03-04T23:30:00Z", "i"},      // 00:30 CET, 5 March: the oldest day shown
        {"2026-03-04T22:30:00Z", "j"},      // 23:30 CET, 4 March: used, but not shown
        {"2025-06-01T12:00:00Z", "k"},
    };
    for (const auto& [date, text] : entries) builder.add(text, at(date), 1, std::nullopt);
    const auto insights = builder.build(std::nullopt);
    EXPECT_EQ(keysOf(insights.heatmap), daysBackFrom(year(2026) / April / 1));
    Counts shown;
    for (const auto& [day, words] : insights.heatmap)
        if (words != 0) shown.emplace(day, words);
    EXPECT_EQ(shown, (Counts{{"2026-04-01", 2},
                             {"2026-03-31", 1},
                             {"2026-03-30", 1},
                             {"2026-03-29", 4},
                             {"2026-03-05", 1}}));
    EXPECT_EQ(insights.daysUsed, 7);
}

TEST(InsightsBuilder, TheHeatMapHasTwentyEightDistinctDaysAroundTheAutumnChange) {
    test::ScopedTimeZone zone(centralEurope);
    // Just after midnight following the 25-hour day, and within that day's repeated hour.
    for (const char* now : {"2026-10-25T23:10:00Z", "2026-10-25T00:30:00Z", "2026-10-25T01:30:00Z",
                            "2026-11-21T23:30:00Z"}) {
        SCOPED_TRACE(now);
        const auto today = *platform::localDay(at(now));
        EXPECT_EQ(keysOf(InsightsBuilder(at(now)).build(std::nullopt).heatmap),
                  daysBackFrom(today));
    }
}

}  // namespace
}  // namespace drav
