/*
 * Turns a statistics snapshot into JSON and back. InsightsStore writes the result of toJson to its
 * file and passes the parsed file to insightsFromJson when it is created. Both functions name the
 * same keys, so a field added to one has to be added to the other. Reading goes through small
 * converters that throw on a bad value, so the caller gets a complete snapshot or none.
 */
#include "history/Insights.h"

namespace drav {
namespace json = platform::json;

namespace {

using JsonError = json::JsonError;

// A file that claims negative words or minutes was not written by us: the views would show
// nonsense from it, so it reads as no snapshot at all.
std::int64_t count(const json::Value& value) {
    const auto number = json::as<std::int64_t>(value);
    if (number < 0) throw JsonError(JsonError::Kind::invalidValue, "отрицательное число");
    return number;
}

double amount(const json::Value& value) {
    const auto number = json::as<double>(value);
    // Written as a negated >= so that NaN is refused too: comparisons with NaN are false, and a
    // plain number < 0 would let it pass.
    if (!(number >= 0)) throw JsonError(JsonError::Kind::invalidValue, "отрицательное число");
    return number;
}

std::map<std::string, std::int64_t> counts(const json::Value& value) {
    // Each number goes through count, so one negative value refuses the whole map.
    return json::mapOf(value, count);
}

json::Value countsJson(const std::map<std::string, std::int64_t>& counts) {
    // Made an object before the loop, so an empty map is still written as an object; the reader
    // requires the key.
    json::Value object = json::Value::object();
    for (const auto& [key, number] : counts) object[key] = number;
    return object;
}

}  // namespace

json::Value toJson(const Insights& insights) {
    json::Value object = json::Value::object();
    object["generatedAt"] = json::isoDateText(insights.generatedAt);
    object["totalWords"] = insights.totalWords;
    object["totalMinutes"] = insights.totalMinutes;
    object["wordsLastWeek"] = insights.wordsLastWeek;
    object["wordsLastMonth"] = insights.wordsLastMonth;
    object["entriesCount"] = insights.entriesCount;
    object["daysUsed"] = insights.daysUsed;
    object["avgWordsPerMinute"] = insights.avgWordsPerMinute;
    object["categoryBreakdown"] = countsJson(insights.categoryBreakdown);
    object["topWords"] = countsJson(insights.topWords);
    object["heatmap"] = countsJson(insights.heatmap);
    if (insights.llmSummary) object["llmSummary"] = *insights.llmSummary;
    return object;
}

Insights insightsFromJson(const json::Value& value) {
    // Called for its check alone; the result is not used.
    json::asObject(value);
    Insights insights;
    insights.generatedAt = json::required(value, "generatedAt", json::asIsoDate);
    insights.totalWords = json::required(value, "totalWords", count);
    insights.totalMinutes = json::required(value, "totalMinutes", amount);
    insights.wordsLastWeek = json::required(value, "wordsLastWeek", count);
    insights.wordsLastMonth = json::required(value, "wordsLastMonth", count);
    insights.entriesCount = json::required(value, "entriesCount", count);
    insights.daysUsed = json::required(value, "daysUsed", count);
    insights.avgWordsPerMinute = json::required(value, "avgWordsPerMinute", amount);
    insights.categoryBreakdown = json::required(value, "categoryBreakdown", counts);
    insights.topWords = json::required(value, "topWords", counts);
    insights.heatmap = json::required(value, "heatmap", counts);
    // The one key that may be missing: toJson leaves it out when there is no summary.
    insights.llmSummary = json::optional<std::string>(value, "llmSummary");
    return insights;
}

}  // namespace drav
