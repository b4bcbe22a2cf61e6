/*
 * Exercises the JSON form of an Insights snapshot in both directions: toJson and
 * encodePrettySorted produce the text, json::parse and insightsFromJson turn it back into a
 * snapshot. The tests build on one filled-in sample() and then alter the snapshot or its JSON. One
 * test pins the written text exactly, one compares a round trip, and the last two spoil one key at
 * a time and expect a JsonError.
 */
#include <gtest/gtest.h>

#include "history/Insights.h"

namespace drav {
namespace {

namespace json = platform::json;
using json::JsonError;

// llmSummary stays unset here, so the exact text below has no such key and the tests that need a
// summary add one themselves.
Insights sample() {
    Insights insights;
    insights.generatedAt = *json::parseIsoDate("2026-03-01T09:30:00Z");
    insights.totalWords = 1234;
    insights.totalMinutes = 7.5;
    insights.wordsLastWeek = 300;
    insights.wordsLastMonth = 900;
    insights.entriesCount = 42;
    insights.daysUsed = 9;
    insights.avgWordsPerMinute = 164.53333333333333;
    // "tasks" precedes "other", and in the heatmap March precedes February, so the sorted text
    // below cannot come from insertion order.
    insights.categoryBreakdown = {{"tasks", 1000}, {"other", 234}};
    insights.topWords = {{"встреча", 12}, {"отчёт", 3}};
    insights.heatmap = {{"2026-03-01", 40}, {"2026-02-28", 0}};
    return insights;
}

TEST(Insights, TheFileIsPrettyPrintedWithSortedKeysAndAUtcDateInWholeSeconds) {
    auto insights = sample();
    // 700 ms would round up to 09:30:01; the expected text still says 09:30:00, so the fraction is
    // cut off, not rounded.
    insights.generatedAt += std::chrono::milliseconds(700);
    EXPECT_EQ(json::encodePrettySorted(toJson(insights)),
              R"({
  "avgWordsPerMinute" : 164.53333333333333,
  "categoryBreakdown" : {
    "other" : 234,
    "tasks" : 1000
  },
  "daysUsed" : 9,
  "entriesCount" : 42,
  "generatedAt" : "2026-03-01T09:30:00Z",
  "heatmap" : {
    "2026-02-28" : 0,
    "2026-03-01" : 40
  },
  "topWords" : {
    "встреча" : 12,
    "отчёт" : 3
  },
  "totalMinutes" : 7.5,
  "totalWords" : 1234,
  "wordsLastMonth" : 900,
  "wordsLastWeek" : 300
})");
}

TEST(Insights, ReadsBackWhatItWritesWithOrWithoutASummary) {
    auto insights = sample();
    // Equality holds because the sample's date is in whole seconds; a fraction would be lost in
    // writing.
    EXPECT_EQ(insightsFromJson(json::parse(json::encodePrettySorted(toJson(insights)))), insights);
    insights.llmSummary = "Много задач по утрам";
    // An empty breakdown has to be written as well, since reading fails when its key is absent.
    insights.categoryBreakdown.clear();
    const auto text = json::encodePrettySorted(toJson(insights));
    EXPECT_NE(text.find(R"("llmSummary" : "Много задач по утрам")"), std::string::npos);
    EXPECT_EQ(insightsFromJson(json::parse(text)), insights);
    // A null summary is no summary.
    auto withNull = toJson(sample());
    withNull["llmSummary"] = nullptr;
    EXPECT_EQ(insightsFromJson(withNull).llmSummary, std::nullopt);
}

TEST(Insights, ReadingRequiresEveryKeyButTheSummary) {
    for (const char* key : {"generatedAt", "totalWords", "totalMinutes", "wordsLastWeek",
                            "wordsLastMonth", "entriesCount", "daysUsed", "avgWordsPerMinute",
                            "categoryBreakdown", "topWords", "heatmap"}) {
        SCOPED_TRACE(key);
        // A fresh object for each key keeps exactly one key missing at a time.
        auto object = toJson(sample());
        object.erase(key);
        // EXPECT_THROW would check only the type; catching by hand lets the test check that the
        // error names the erased key.
        try {
            insightsFromJson(object);
            ADD_FAILURE() << "read without " << key;
        } catch (const JsonError& error) {
            EXPECT_EQ(error.kind, JsonError::Kind::missingKey);
            EXPECT_EQ(error.key, key);
        }
    }
}

TEST(Insights, ReadingRefusesValuesNoSnapshotOfOursHolds) {
    struct Case {
        const char* key;
        json::Value value;
    };
    const Case cases[] = {
        {"generatedAt", "2026-03-01T09:30:00.500Z"},  // fractions are not our form
        {"generatedAt", "2026-03-01 09:30:00"},
        {"generatedAt", 794050200.0},  // seconds since 2001: the other date coding
        {"totalWords", 1.5},
        {"totalWords", "12"},
        {"totalWords", -1},
        {"daysUsed", -3},
        {"totalMinutes", -0.5},
        {"avgWordsPerMinute", -10.0},
        {"heatmap", json::Value::array()},
        {"heatmap", json::Value{{"2026-03-01", -4}}},
        {"topWords", json::Value{{"слово", 2.5}}},
        {"categoryBreakdown", "tasks"},
        {"llmSummary", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value.dump());
        auto object = toJson(sample());
        // Replaces a value the sample has, or adds llmSummary, which it lacks; the other keys stay
        // valid, so only this value can cause the throw.
        object[c.key] = c.value;
        EXPECT_THROW(insightsFromJson(object), JsonError);
    }
    EXPECT_THROW(insightsFromJson(json::Value::array()), JsonError);
}

}  // namespace
}  // namespace drav
