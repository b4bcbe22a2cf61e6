#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "history/Insights.h"
#include "base/Text.h"
#include "speech/TextCategory.h"

namespace drav {

// Sums dictations, one at a time and in any order, into an Insights snapshot taken at `now`.
// Days, the week and the month are those of the local time zone.
class InsightsBuilder {
public:
    using Date = Insights::Date;

    static constexpr std::size_t topWordsLimit = 15;
    static constexpr std::size_t heatmapDays = 28;
    // Shorter pieces never enter the top words.
    static constexpr std::size_t minimumTopWordLength = 5;

    explicit InsightsBuilder(Date now);

    // One dictation; one with an empty text is not counted at all, one of white space only is
    // counted with no words. A negative or non-finite duration counts as 0.
    void add(std::string_view text, Date createdAt, double durationSec,
             std::optional<TextCategory> category);

    Insights build(std::optional<std::string> llmSummary) const;

private:
    void addTopWordCandidates(std::string_view text);

    Date now_;
    Date weekStart_;
    Date monthStart_;
    std::int64_t totalWords_ = 0;
    std::int64_t wordsLastWeek_ = 0;
    std::int64_t wordsLastMonth_ = 0;
    std::int64_t entriesCount_ = 0;
    double durationSum_ = 0;
    std::array<std::optional<std::int64_t>, allTextCategories.size()> wordsPerCategory_;
    std::unordered_map<std::int64_t, std::int64_t> wordsPerDay_;  // local day number -> words
    // Looked up by the pieces themselves, without making a string of each.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>{}(text);
        }
    };
    std::unordered_map<std::string, std::int64_t, TextHash, std::equal_to<>> wordCounts_;
    platform::LowercasedLetterRuns letterRuns_;
};

}  // namespace drav
