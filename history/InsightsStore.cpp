#include "history/InsightsStore.h"

#include <chrono>
#include <system_error>
#include <utility>

#include "history/HistoryStore.h"
#include "history/InsightsBuilder.h"
#include "base/Clock.h"
#include "platform/Files.h"
#include "base/Json.h"
#include "base/Log.h"
#include "platform/Paths.h"
#include "platform/Platform.h"

namespace drav {
namespace json = platform::json;

namespace {

// Every stored dictation when there is a database; the loaded list otherwise, or when the scan
// fails part-way (its partial sums are dropped).
InsightsBuilder tally(HistoryStore& history, Insights::Date now) {
    InsightsBuilder builder(now);
    try {
        const bool scanned = history.forEachStatisticsRow([&](const HistoryDB::StatisticsRow& row) {
            // A row whose time is no date is never listed, so it is not counted either.
            if (const auto createdAt = dateFromUnixSeconds(row.createdAt))
                builder.add(row.text, *createdAt, row.durationSec, row.category);
        });
        if (scanned) return builder;
    } catch (const HistoryDBError& error) {
        platform::log().error("InsightsStore: history scan failed: " + error.description() +
                              "; counting the loaded entries");
        builder = InsightsBuilder(now);
    }
    for (const auto& entry : history.entries.get())
        builder.add(entry.text, entry.createdAt, entry.durationSec, entry.category);
    return builder;
}

}  // namespace

InsightsStore::InsightsStore(std::weak_ptr<HistoryStore> history)
    : history_(std::move(history)), fileURL_(defaultFileURL()) {
    try {
        insights =
            insightsFromJson(json::parse(platform::readFile(fileURL_, platform::maxJsonFileBytes)));
    } catch (const platform::FileError& error) {
        // Missing is the normal first start; anything else is worth a line. No snapshot until
        // the next rebuild either way.
        if (error.kind != platform::FileError::Kind::notFound)
            platform::log().error("InsightsStore: cannot read the snapshot: " +
                                  error.description());
    } catch (const AppError&) {
        // Not ours: no snapshot until the next rebuild.
    }
}

std::filesystem::path InsightsStore::defaultFileURL() {
    return platform::paths().dataDirectory() / "insights.json";
}

const std::unordered_set<std::string>& InsightsStore::stopWords() {
    static const std::unordered_set<std::string> words{
        "который", "которые", "которая", "которое", "поэтому", "потому", "просто", "очень",
        "сейчас",  "только",  "также",   "будет",   "должен",  "нужно",  "можно",  "могут",
        "чтобы",   "когда",   "после",   "перед",   "every",   "where",  "their",  "there",
        "would",   "could",   "should",  "about",   "which",   "while"};
    return words;
}

bool InsightsStore::isStale() const {
    const auto& current = insights.get();
    if (!current) return true;
    const auto age = platform::clock().now() - current->generatedAt;
    return age > std::chrono::duration<double>(minInterval) ||
           age < std::chrono::system_clock::duration::zero();
}

void InsightsStore::recompute() {
    const auto history = history_.lock();
    if (!history) return;
    isComputing = true;
    try {
        auto summary = insights.get() ? insights.get()->llmSummary : std::nullopt;
        insights = tally(*history, platform::clock().now()).build(std::move(summary));
        save();
    } catch (...) {
        isComputing = false;
        throw;
    }
    isComputing = false;
}

void InsightsStore::save() {
    const auto& current = insights.get();
    if (!current) return;
    try {
        // Top words are the user's own: the file is theirs alone to read.
        platform::writeFileAtomically(fileURL_, json::encodePrettySorted(toJson(*current)),
                                      platform::privateFileMode);
    } catch (const AppError& error) {
        platform::log().error("InsightsStore: save failed: " + error.description());
    }
}

void InsightsStore::clear() {
    insights = std::nullopt;
    std::error_code ignored;
    std::filesystem::remove(fileURL_, ignored);
}

}  // namespace drav
