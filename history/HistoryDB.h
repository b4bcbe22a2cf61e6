#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/AppError.h"
#include "base/Uuid.h"
#include "history/HistoryEntry.h"

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;

namespace drav {

// A failure of the history database, carrying SQLite's own text ("unknown" when it gave none).
// It has no text for users: logs render it as `execFailed("disk I/O error")`.
class HistoryDBError : public AppError {
public:
    enum class Kind { openFailed, prepareFailed, execFailed };

    HistoryDBError(Kind kind, std::string message, bool diskFull = false);
    // The rendered form: the kind's name, then the message in quotes within parentheses.
    std::string description() const override;

    Kind kind;
    std::string message;
    bool diskFull;  // the disk (or the user's quota) was full
};

// One SQLite connection to "history.db" and one operation per statement. Knows nothing of
// paging policy, caps or audio files; HistoryStore is its only user. Main thread only.
class HistoryDB {
public:
    // Where a page ended: the last row read, undecodable or not, in the page order
    // (created_at, id) descending. The next page starts strictly after it.
    class PageCursor {
    public:
        PageCursor(std::shared_ptr<sqlite3_value> createdAt, std::shared_ptr<sqlite3_value> id)
            : createdAt_(std::move(createdAt)), id_(std::move(id)) {}

    private:
        friend class HistoryDB;
        std::shared_ptr<sqlite3_value> createdAt_;
        std::shared_ptr<sqlite3_value> id_;
    };

    struct Page {
        std::vector<HistoryEntry> entries;  // the rows that decoded, newest first
        std::size_t rowCount = 0;           // rows read, decodable or not
        std::optional<PageCursor> end;      // none when no row came back
    };

    // What the statistics read of every row.
    struct StatisticsRow {
        std::string_view text;
        double createdAt = 0;  // seconds since 1970
        double durationSec = 0;
        std::optional<TextCategory> category;
    };

    // Opens (creating it when missing) the database and makes sure it is sound and has our
    // table: a file that is no database or fails its quick check is refused with execFailed
    // before anything is written to it.
    explicit HistoryDB(std::filesystem::path path);
    ~HistoryDB();
    HistoryDB(const HistoryDB&) = delete;
    HistoryDB& operator=(const HistoryDB&) = delete;

    const std::filesystem::path& path() const { return path_; }

    void exec(const std::string& sql);

    // The `limit` newest rows after skipping `offset` of them; undecodable rows are left out.
    std::vector<HistoryEntry> fetch(int limit, int offset);
    // The `limit` rows after `after` (from the newest when none), by (created_at, id)
    // descending, so rows that fail to decode or leave the caller's list never shift a page.
    Page fetchPage(int limit, const std::optional<PageCursor>& after);

    // Decodes the row a statement is on (the table's twelve columns in order); none when its
    // id is no UUID or its time no date.
    static std::optional<HistoryEntry> readEntry(sqlite3_stmt* statement);

    void upsert(const HistoryEntry& entry);
    // The same, with the write-ahead log synced at the commit (the connection otherwise syncs
    // only at checkpoints, so a power cut may undo its last commits).
    void upsertDurably(const HistoryEntry& entry);
    // Inserts the entry unless a row with its id exists; true when it was inserted.
    bool insertIfAbsent(const HistoryEntry& entry);
    void deleteEntry(const platform::Uuid& id);
    // Deletes every row beyond the `keep` newest and returns the audio paths those rows named.
    std::vector<std::string> trimToNewest(int keep);
    std::int64_t wordsSince(HistoryEntry::Date date);
    std::vector<std::pair<platform::Uuid, std::string>> expiredAudio(HistoryEntry::Date cutoff);
    // Every row that still names a saved recording, whatever its time.
    std::vector<std::pair<platform::Uuid, std::string>> allAudio();
    void clearAudioPath(const platform::Uuid& id);
    std::int64_t count();
    void runWithIdBinding(const platform::Uuid& id, const char* sql);
    // One pass over every row for the statistics.
    void forEachStatisticsRow(const std::function<void(const StatisticsRow&)>& visit);

    // What was read of another history file.
    struct OtherHistory {
        std::vector<HistoryEntry> entries;  // newest first
        std::size_t skippedRows = 0;        // rows left out because a value was unreadable
    };

    // The newest `rowLimit` readable entries of another history file, which is left exactly as
    // it is: the file and its write-ahead log are copied into `scratchFolder` and only the copy
    // is opened. "entries" must be a table of our layout. A row whose id is no UUID, whose
    // number columns hold no finite number (an integer where we keep integers), or whose text
    // columns hold no text is skipped and counted; text is repaired to valid UTF-8; audio paths
    // are cleared (its recordings are not ours to delete). Reading stops with `failed` after
    // `timeLimit`. Throws HistoryMergeError.
    static OtherHistory readOtherHistory(const std::filesystem::path& path,
                                         const std::filesystem::path& scratchFolder,
                                         std::size_t rowLimit, std::chrono::milliseconds timeLimit);

    // Runs `body` inside one transaction: committed when it returns, rolled back when it throws.
    void inTransaction(const std::function<void()>& body);

private:
    std::filesystem::path path_;
    sqlite3* db_ = nullptr;
};

}  // namespace drav
