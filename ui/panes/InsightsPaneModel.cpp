/*
 * Turns a statistics snapshot and a given moment into the texts, scales and ordered lists the pane
 * draws. The `InsightsPaneModel` constructor runs it all: the free functions below it each compute
 * one piece from plain values and keep no state. It returns early without a snapshot and again
 * below one word, leaving the remaining fields at their defaults, so `hasSnapshot` and
 * `showsStatistics` have to be read before the rest.
 */
#include "ui/panes/InsightsPaneModel.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "base/Calendar.h"
#include "base/Numbers.h"
#include "ui/panes/LocaleFormatter.h"

namespace drav {
namespace insightsView {

// Integer division drops the unfinished page: 3100 words give 12, and anything under 250 gives 0.
std::string pagesSubtitle(std::int64_t totalWords) {
    return "≈ " + std::to_string(totalWords / 250) + " страниц A4";
}

// Each word saves 1/40 − 1/140 = 1/56 of a minute. So 840 words take 21 − 6 = 15 minutes less, and
// the switch to hours comes at 3360 words, where the difference reaches 60. The test uses the
// unrounded minutes.
std::string savedTime(std::int64_t totalWords) {
    const double words = static_cast<double>(totalWords);
    const double minutes = words / 40 - words / 140;
    if (minutes < 60) return platform::formatFixed(minutes, 0) + "м";
    return platform::formatFixed(minutes / 60, 1) + "ч";
}

// Both ends count, so −6 yields up to seven entries. `firstOffset` must not exceed 1: beyond that
// `1 - firstOffset` is negative and the cast turns it into a huge reservation.
std::vector<ActivityDay> daysBack(const std::map<std::string, std::int64_t>& heatmap, Date now,
                                  int firstOffset) {
    std::vector<ActivityDay> days;
    days.reserve(static_cast<std::size_t>(1 - firstOffset));
    for (int offset = firstOffset; offset <= 0; ++offset) {
        const auto date = platform::addingCalendarDays(now, offset);
        if (!date) continue;
        const auto day = platform::localDay(*date);
        if (!day) continue;
        // A day missing from the heatmap still gets an entry with 0 words, which keeps quiet days
        // in their place in the row.
        const auto found = heatmap.find(platform::dayKey(*day));
        days.push_back({*date, found == heatmap.end() ? 0 : found->second});
    }
    return days;
}

// With 0, 50 and 100 the scale is 100 and the heights are 4, 16 and 32. Starting the scale at 1
// keeps the division defined when every value is zero.
std::vector<double> sparklineHeights(const std::vector<double>& series) {
    double scale = 1;
    for (double value : series) scale = std::max(scale, value);
    std::vector<double> heights;
    heights.reserve(series.size());
    for (double value : series) heights.push_back(std::max(value / scale * sparklineHeight, 4.0));
    return heights;
}

// The result is the divisor in `cellOpacity`, hence the floor of 1 for an empty or wordless month.
double activityScale(const std::vector<ActivityDay>& days) {
    std::int64_t peak = 0;
    for (const ActivityDay& day : days) peak = std::max(peak, day.words);
    return peak > 1 ? static_cast<double>(peak) : 1.0;
}

// With a scale from `activityScale` over the same days this runs from 0.1 for a day without words
// to 0.85 for the busiest; half the peak gives 0.475.
double cellOpacity(std::int64_t words, double scale) {
    return 0.1 + 0.75 * static_cast<double>(words) / scale;
}

// Counts of 3 and 1 beside 4 under an unknown key make a divisor of 8: the rows read 37 and 12
// percent. Truncation and unknown keys both mean the shares need not add up to 100.
std::vector<CategoryRow> categoryRows(const std::map<std::string, std::int64_t>& breakdown) {
    std::int64_t total = 0;
    for (const auto& [key, count] : breakdown) total += count;
    // An empty or all-zero breakdown would otherwise divide by zero.
    const std::int64_t divisor = std::max<std::int64_t>(total, 1);
    std::vector<CategoryRow> rows;
    for (TextCategory category : allTextCategories) {
        const auto found = breakdown.find(std::string(rawValue(category)));
        if (found == breakdown.end() || found->second == 0) continue;
        const std::int64_t count = found->second;
        // Integers: 29 × 100 / 100 in doubles would come out as 28.
        rows.push_back({category, count, count * 100 / divisor,
                        static_cast<double>(count) / static_cast<double>(divisor)});
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const CategoryRow& a, const CategoryRow& b) { return a.count > b.count; });
    return rows;
}

std::vector<FrequentWord> frequentWords(const std::map<std::string, std::int64_t>& topWords) {
    std::vector<FrequentWord> words;
    words.reserve(topWords.size());
    // The map walks the words in ascending order, so a stable sort leaves ties that way.
    for (const auto& [word, count] : topWords) words.push_back({word, count, false});
    std::stable_sort(words.begin(), words.end(), [](const FrequentWord& a, const FrequentWord& b) {
        return a.count > b.count;
    });
    // Cutting comes after sorting, so the words dropped are the least frequent ones.
    if (words.size() > maxChips) words.resize(maxChips);
    for (std::size_t i = 0; i < words.size() && i < 3; ++i) words[i].highlighted = true;
    return words;
}

}  // namespace insightsView

using namespace insightsView;

InsightsPaneModel::InsightsPaneModel(const std::optional<Insights>& insights, Date now,
                                     const LocaleFormatter& formatter) {
    if (!insights) return;
    hasSnapshot = true;
    updatedText = "Обновлено " + formatter.relativeAge(insights->generatedAt, now);
    showsStatistics = insights->totalWords >= 1;
    if (!showsStatistics) return;

    std::vector<double> week;
    // Seven days ending today feed the bars of the first card; the other cards get an empty series
    // and so no bars.
    for (const ActivityDay& day : daysBack(insights->heatmap, now, -6))
        week.push_back(static_cast<double>(day.words));
    cards = {{
        {"Слов в минуту", "speedometer", Accent::coral,
         platform::formatFixed(insights->avgWordsPerMinute, 0), "среднее по всем диктовкам",
         std::move(week)},
        {"Всего слов",
         "textformat",
         Accent::pink,
         formatter.groupedInteger(insights->totalWords),
         pagesSubtitle(insights->totalWords),
         {}},
        {"Используешь", "calendar", Accent::orange, std::to_string(insights->daysUsed), "дней", {}},
        {"Сэкономлено",
         "bolt.fill",
         Accent::green,
         savedTime(insights->totalWords),
         "vs набор текста",
         {}},
    }};

    // 28 entries match the 4 × 7 grid: `cellIndex(3, 6)` is 27, today. A day left out by
    // `daysBack` shortens the list, so an index has to be checked against its size.
    month = daysBack(insights->heatmap, now, -27);
    monthScale = activityScale(month);
    monthTooltips.reserve(month.size());
    for (const ActivityDay& day : month) {
        // The longest 64-bit value takes 20 characters with its sign, plus the terminator, so 32
        // bytes are enough.
        char words[32];
        std::snprintf(words, sizeof words, "%" PRId64, day.words);
        monthTooltips.push_back(formatter.dayAndAbbreviatedMonth(day.date) + ": " + words +
                                " слов");
    }
    categories = categoryRows(insights->categoryBreakdown);
    this->words = frequentWords(insights->topWords);
}

}  // namespace drav
