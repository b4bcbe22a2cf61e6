#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Signal.h"
#include "base/Uuid.h"
#include "history/HistoryDB.h"
#include "history/HistoryEntry.h"

namespace drav {

// The dictation history for the whole run: opens "history.db" in the data folder, imports the
// legacy "history.json" once, purges week-old recordings, keeps the newest entries as a paged
// list and makes every write the rest of the program makes to the history. Lives on the main
// queue; nothing is locked. Without a database (it could not be opened) it keeps working on the
// list alone for the rest of the run.
class HistoryStore {
public:
    static constexpr int pageSize = 200;
    static constexpr int maxStoredEntries = 10000;
    static constexpr double retryAudioTTL = 604800;  // seconds: 7 days
    // How long reading another history file may take before the merge gives up.
    static constexpr std::chrono::seconds mergeTimeLimit{10};

    HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    // The loaded part of the history, newest first. Views may assign it (that touches neither
    // the database nor any file).
    platform::Published<std::vector<HistoryEntry>> entries;
    // The table holds rows beyond the loaded pages.
    platform::Published<bool> hasMore{false};

    const std::filesystem::path& appSupportDir() const { return appSupportDir_; }
    HistoryDB* db() { return db_.get(); }

    enum class AddOutcome { stored, notStored, diskFull };
    // Stores the entry and lists it; `stored` once its row is on the disk (a power cut cannot
    // undo it). Otherwise (logged) the entry is neither stored nor listed.
    AddOutcome add(const HistoryEntry& entry);
    void updateCategory(const platform::Uuid& id, std::optional<TextCategory> category);
    // A failed retry: the new message, and the recording's new place when the retry moved it.
    void updateError(const platform::Uuid& id, const std::string& message,
                     const std::optional<std::string>& audioPath = std::nullopt);
    // A successful retry: the new text and usage; the saved recording goes once the row says so.
    void completeRetry(const platform::Uuid& id, const std::string& text,
                       std::optional<double> costUSD, std::optional<std::int64_t> promptTokens,
                       std::optional<std::int64_t> completionTokens);
    void loadMore();
    std::int64_t wordsLastWeek();
    // Deletes the row, then its recording, then the listed entry. False (logged) when the row
    // could not be deleted: the entry stays listed.
    bool deleteEntry(const platform::Uuid& id);
    // Deletes every row, then every recording in "Drav/audio", then empties the list. False
    // (logged) when the rows could not be deleted: nothing else changes.
    bool clearAll();
    // Adds the rows of another history file whose ids we lack (of its newest maxStoredEntries
    // readable rows), in one transaction that also trims the table to maxStoredEntries, then
    // loads the first page again. Logs how many rows were unreadable. The number of rows added;
    // throws HistoryMergeError.
    std::int64_t mergeFrom(const std::filesystem::path& path);
    // One pass over every stored row for the statistics; false without a database. Throws
    // HistoryDBError.
    bool forEachStatisticsRow(const std::function<void(const HistoryDB::StatisticsRow&)>& visit);

private:
    void migrateLegacyJSON();
    void cleanupExpiredRetryAudio();
    void loadFirstPage();
    // Removes a saved recording: only a regular file directly inside "Drav/audio", never
    // through a symbolic link. False when nothing was removed.
    bool removeSavedAudio(const std::string& path) const;
    void removeAllSavedAudio() const;
    // Changes the first listed entry with the id and writes it; false when none is listed or
    // the write failed (logged with `operation`).
    bool changeListedEntry(const platform::Uuid& id, const char* operation,
                           const std::function<void(HistoryEntry&)>& change);

    std::filesystem::path appSupportDir_;
    std::filesystem::path audioDir_;
    std::unique_ptr<HistoryDB> db_;
    std::optional<HistoryDB::PageCursor> pageEnd_;
};

}  // namespace drav
