#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "history/Insights.h"
#include "speech/TextCategory.h"

namespace drav {

class LocaleFormatter;

// What the insights pane shows of a statistics snapshot, worked out without any widget.
namespace insightsView {

using Date = std::chrono::system_clock::time_point;

enum class Accent { coral, pink, orange, green };

struct StatCard {
    std::string title;
    std::string symbol;
    Accent accent;
    std::string value;
    std::string subtitle;
    std::vector<double> series;  // bars only on a card with at least one value
};

struct ActivityDay {
    Date date;
    std::int64_t words = 0;
};

struct CategoryRow {
    TextCategory category;
    std::int64_t count = 0;
    std::int64_t sharePercent = 0;  // count × 100 / divisor, truncated
    double fraction = 0;            // count / divisor, for the bar
};

struct FrequentWord {
    std::string word;
    std::int64_t count = 0;
    bool highlighted = false;  // the first three chips
};

constexpr int gridColumns = 4;
constexpr int gridRows = 7;
constexpr double sparklineHeight = 32;
constexpr std::size_t maxChips = 15;

// "≈ 12 страниц A4": whole pages of 250 words.
std::string pagesSubtitle(std::int64_t totalWords);
// Typing at 40 words a minute against speaking at 140: "15м" below an hour, "2.5ч" from it.
std::string savedTime(std::int64_t totalWords);
// The words of each day from `firstOffset` to today, oldest first, read from the heatmap under
// the local day's key; a day the calendar cannot produce is left out.
std::vector<ActivityDay> daysBack(const std::map<std::string, std::int64_t>& heatmap, Date now,
                                  int firstOffset);
// Bar heights of a 32-high strip: each value over the largest (at least 1), never under 4.
std::vector<double> sparklineHeights(const std::vector<double>& series);
// The largest words of the month when above 1, else 1.
double activityScale(const std::vector<ActivityDay>& days);
double cellOpacity(std::int64_t words, double scale);
// The day list index of grid cell (column, row): a column is a week, read top to bottom.
constexpr int cellIndex(int column, int row) {
    return gridRows * column + row;
}
// Declared order, zeros dropped, then by count (stable); unknown keys only add to the divisor.
std::vector<CategoryRow> categoryRows(const std::map<std::string, std::int64_t>& breakdown);
// By count, ties by word, at most 15; the first three highlighted.
std::vector<FrequentWord> frequentWords(const std::map<std::string, std::int64_t>& topWords);

}  // namespace insightsView

// Everything the pane draws for one snapshot at one moment.
struct InsightsPaneModel {
    InsightsPaneModel(const std::optional<Insights>& insights, insightsView::Date now,
                      const LocaleFormatter& formatter);

    bool hasSnapshot = false;
    // "Обновлено 5 минут назад"; empty without a snapshot.
    std::string updatedText;
    // A snapshot with at least one word; otherwise the empty card.
    bool showsStatistics = false;
    std::array<insightsView::StatCard, 4> cards;
    std::vector<insightsView::ActivityDay> month;  // the last 28 days, oldest first
    double monthScale = 1;
    std::vector<std::string> monthTooltips;  // one per day of `month`
    std::vector<insightsView::CategoryRow> categories;
    std::vector<insightsView::FrequentWord> words;
};

}  // namespace drav
