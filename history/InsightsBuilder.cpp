#include "history/InsightsBuilder.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "history/InsightsStore.h"
#include "base/Calendar.h"
#include "base/Text.h"

namespace drav {

namespace {

// Days since 1970-01-01 of a calendar day: a cheap key for counting per day.
std::int64_t dayNumber(std::chrono::year_month_day day) {
    return std::chrono::sys_days(day).time_since_epoch().count();
}

}  // namespace

InsightsBuilder::InsightsBuilder(Date now)
    : now_(now),
      weekStart_(platform::addingCalendarDays(now, -7).value_or(now)),
      monthStart_(platform::addingCalendarDays(now, -30).value_or(now)) {}

void InsightsBuilder::add(std::string_view text, Date createdAt, double durationSec,
                          std::optional<TextCategory> category) {
    if (text.empty()) return;
    const auto words =
        static_cast<std::int64_t>(platform::countPiecesBetweenWhitespaceAndNewlines(text));
    ++entriesCount_;
    totalWords_ += words;
    if (createdAt >= weekStart_) wordsLastWeek_ += words;
    if (createdAt >= monthStart_) wordsLastMonth_ += words;
    // A damaged row must not make the minutes negative, or infinite and so unwritable.
    if (std::isfinite(durationSec) && durationSec > 0 && std::isfinite(durationSum_ + durationSec))
        durationSum_ += durationSec;

    const auto slot = static_cast<std::size_t>(category.value_or(TextCategory::other));
    wordsPerCategory_[slot] = wordsPerCategory_[slot].value_or(0) + words;

    if (const auto day = platform::localDay(createdAt)) wordsPerDay_[dayNumber(*day)] += words;

    addTopWordCandidates(text);
}

void InsightsBuilder::addTopWordCandidates(std::string_view text) {
    // Stop words are counted like any other and left out of the ranking, sparing a lookup for
    // every piece.
    for (const auto& run : letterRuns_.of(text)) {
        if (run.characters < minimumTopWordLength) continue;
        if (const auto found = wordCounts_.find(run.text); found != wordCounts_.end()) {
            ++found->second;
        } else {
            wordCounts_.emplace(run.text, 1);
        }
    }
}

Insights InsightsBuilder::build(std::optional<std::string> llmSummary) const {
    Insights insights;
    insights.generatedAt = now_;
    insights.totalWords = totalWords_;
    insights.totalMinutes = durationSum_ / 60;
    insights.wordsLastWeek = wordsLastWeek_;
    insights.wordsLastMonth = wordsLastMonth_;
    insights.entriesCount = entriesCount_;
    insights.daysUsed = static_cast<std::int64_t>(wordsPerDay_.size());
    // A damaged row with a vanishingly small duration would make the rate infinite, which has no
    // JSON form: such a rate counts as 0 so the statistics can still be saved.
    const double wordsPerMinute =
        insights.totalMinutes > 0 ? static_cast<double>(totalWords_) / insights.totalMinutes : 0;
    insights.avgWordsPerMinute = std::isfinite(wordsPerMinute) ? wordsPerMinute : 0;

    for (const auto category : allTextCategories) {
        if (const auto words = wordsPerCategory_[static_cast<std::size_t>(category)])
            insights.categoryBreakdown.emplace(rawValue(category), *words);
    }

    // Highest counts first; equal counts alphabetically, so the same history always gives the
    // same words whatever order its rows came in.
    const auto& stopWords = InsightsStore::stopWords();
    std::vector<std::pair<std::string_view, std::int64_t>> ranked;
    ranked.reserve(wordCounts_.size());
    for (const auto& [word, count] : wordCounts_)
        if (!stopWords.contains(word)) ranked.emplace_back(word, count);
    const auto kept = std::min(ranked.size(), topWordsLimit);
    std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(kept),
                      ranked.end(), [](const auto& a, const auto& b) {
                          return a.second != b.second ? a.second > b.second : a.first < b.first;
                      });
    for (std::size_t i = 0; i < kept; ++i)
        insights.topWords.emplace(std::string(ranked[i].first), ranked[i].second);

    // Counted back from today's date, not by moving the clock time, so a day-light saving
    // change can neither skip a day nor count one twice.
    if (const auto today = platform::localDay(now_)) {
        const std::chrono::sys_days todayDays(*today);
        for (std::size_t offset = 0; offset < heatmapDays; ++offset) {
            const std::chrono::year_month_day day(todayDays -
                                                  std::chrono::days(static_cast<int>(offset)));
            const auto found = wordsPerDay_.find(dayNumber(day));
            insights.heatmap.emplace(platform::dayKey(day),
                                     found == wordsPerDay_.end() ? 0 : found->second);
        }
    }

    insights.llmSummary = std::move(llmSummary);
    return insights;
}

}  // namespace drav
