#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include "history/Insights.h"
#include "base/Signal.h"

namespace drav {

class HistoryStore;

// Owns the statistics snapshot: loads "insights.json" from the data folder at creation (a file
// that cannot be read or decoded means no snapshot), rebuilds it from the whole history on
// request and writes it back, and deletes it with the history. Lives on the main queue; the
// rebuild is synchronous.
class InsightsStore {
public:
    // Seconds after which a snapshot is stale.
    static constexpr double minInterval = 3600;

    // Keeps the history store weakly: once it is gone, a rebuild does nothing.
    explicit InsightsStore(std::weak_ptr<HistoryStore> history);
    InsightsStore(const InsightsStore&) = delete;
    InsightsStore& operator=(const InsightsStore&) = delete;

    // None until one is loaded or computed, and after clear().
    platform::Published<std::optional<Insights>> insights;
    platform::Published<bool> isComputing{false};

    const std::filesystem::path& fileURL() const { return fileURL_; }
    // "insights.json" in the data folder (created when missing).
    static std::filesystem::path defaultFileURL();
    // Words that never enter the top words.
    static const std::unordered_set<std::string>& stopWords();

    // True without a snapshot, when it is more than an hour old, and when it claims to come
    // from the future (a clock that was set wrong would otherwise freeze it until then).
    bool isStale() const;
    // Rebuilds the snapshot from every stored dictation (from the loaded entries when the
    // history has no database), keeps the previous summary text, publishes it and saves it.
    void recompute();
    // Writes the snapshot atomically; nothing without one. A failure is logged; the snapshot in
    // memory stays.
    void save();
    // Drops the snapshot and deletes the file; a failure to delete is ignored.
    void clear();

private:
    std::weak_ptr<HistoryStore> history_;
    std::filesystem::path fileURL_;
};

}  // namespace drav
