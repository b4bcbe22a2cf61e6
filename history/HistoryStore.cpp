/*
 * Keeps an in-memory list of entries in step with the database rows and the recordings they name.
 * The list starts with the newest page and grows by further ones: pageEnd_ marks where the next
 * page starts, hasMore whether to ask for it. Changes to a listed entry go to the list first and
 * then to its row, while adding, deleting and clearing write the database first. If the database
 * cannot be opened, db_ stays null, and the public operations return early or touch the list
 * alone.
 */
#include "history/HistoryStore.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#include "base/Calendar.h"
#include "base/Clock.h"
#include "base/Json.h"
#include "base/Log.h"
#include "history/HistoryMergeError.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Platform.h"

namespace drav {
namespace fs = std::filesystem;
namespace json = platform::json;

// The order of the steps matters: the import comes first so that its rows take part in the expiry
// cleanup, and the page is loaded last so that the list shows the imported rows without the audio
// paths just cleared.
HistoryStore::HistoryStore() {
    appSupportDir_ = platform::paths().dataDirectory();
    audioDir_ = platform::paths().audioDirectory();
    try {
        db_ = std::make_unique<HistoryDB>(appSupportDir_ / "history.db");
    } catch (const HistoryDBError& error) {
        platform::log().error("HistoryStore: SQLite init failed: " + error.description() +
                              ". История будет недоступна в этой сессии.");
        return;
    }
    // Past the opening, a failing step costs only itself: the history stays usable.
    try {
        migrateLegacyJSON();
    } catch (const HistoryDBError& error) {
        platform::log().error("HistoryStore: legacy import failed: " + error.description());
    }
    try {
        cleanupExpiredRetryAudio();
    } catch (const HistoryDBError& error) {
        platform::log().error("HistoryStore: purge failed: " + error.description());
    }
    try {
        loadFirstPage();
    } catch (const HistoryDBError& error) {
        platform::log().error("HistoryStore: first page failed: " + error.description());
    }
}

void HistoryStore::migrateLegacyJSON() {
    // The import is only for an empty database; with even one row present the old file is not
    // looked at.
    if (db_->count() >= 1) return;
    const fs::path legacy = appSupportDir_ / "history.json";
    std::error_code ignored;
    if (!fs::exists(legacy, ignored)) return;

    std::vector<HistoryEntry> decoded;
    try {
        decoded = json::arrayOf(json::parse(platform::readFile(legacy, platform::maxJsonFileBytes)),
                                historyEntryFromJson);
    } catch (const platform::FileError& error) {
        // A pipe, a device or an oversized file is refused unread; it stays where it is.
        platform::log().error("HistoryStore: cannot read history.json: " + error.description());
        return;
    } catch (const AppError&) {
        return;  // malformed: it stays and is tried again at the next start
    }
    // All rows or none, so a failure leaves the file to be imported whole next time.
    db_->inTransaction([&] {
        for (const auto& entry : decoded) db_->upsert(entry);
    });

    const fs::path backup = appSupportDir_ / "history.json.bak";
    fs::remove(backup, ignored);
    // Moving the file away is what ends the import: left in place, it would be read again at any
    // start that finds the database empty, for instance after the user cleared the history.
    fs::rename(legacy, backup, ignored);
    platform::log().info("HistoryStore: migrated " + std::to_string(decoded.size()) +
                         " entries from history.json → SQLite (backup at history.json.bak)");
}

void HistoryStore::cleanupExpiredRetryAudio() {
    // retryAudioTTL is in seconds and may have a fraction, so it is converted to the system
    // clock's own tick before it is subtracted from a time point.
    const auto ttl = std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::duration<double>(retryAudioTTL));
    const auto expired = db_->expiredAudio(platform::clock().now() - ttl);
    for (const auto& [id, path] : expired) {
        // The file goes before the path is cleared. In the other order, a stop between the two
        // steps would leave a recording that no row names. The result is ignored, so a recording
        // that is already gone still gets its path cleared.
        removeSavedAudio(path);
        try {
            db_->clearAudioPath(id);
        } catch (const HistoryDBError&) {
            // The row keeps naming its recording; the next start tries again.
        }
    }
    if (!expired.empty()) {
        platform::log().info("HistoryStore: cleaned " + std::to_string(expired.size()) +
                             " expired retry-audio files (TTL " +
                             std::to_string(static_cast<int>(retryAudioTTL / 86400)) + " days)");
    }
}

// Both queries run before any member is assigned, so when one throws, the list, the cursor and
// hasMore keep their earlier values together.
void HistoryStore::loadFirstPage() {
    auto page = db_->fetchPage(pageSize, std::nullopt);
    const auto total = db_->count();
    pageEnd_ = std::move(page.end);
    entries = std::move(page.entries);
    // Compares rows read, not entries decoded: if 50 rows were read of 50 stored and 2 did not
    // decode, 50 < 50 is false and no further page is promised.
    hasMore = static_cast<std::int64_t>(page.rowCount) < total;
}

void HistoryStore::loadMore() {
    if (!hasMore.get() || !db_) return;
    HistoryDB::Page page;
    try {
        page = db_->fetchPage(pageSize, pageEnd_);
    } catch (const HistoryDBError& error) {
        platform::log().error("HistoryStore.loadMore failed: " + error.description());
        return;
    }
    // An empty page has no end. Storing that would reset the cursor, and the next call would start
    // from the newest row and append entries already listed.
    if (page.end) pageEnd_ = std::move(page.end);
    if (!page.entries.empty()) {
        entries.modify([&](std::vector<HistoryEntry>& list) {
            list.insert(list.end(), std::make_move_iterator(page.entries.begin()),
                        std::make_move_iterator(page.entries.end()));
        });
    }
    // A full page means that more rows may follow. If the rows end exactly at a page boundary, one
    // more call reads 0 rows and turns hasMore off.
    hasMore = page.rowCount == static_cast<std::size_t>(pageSize);
}

HistoryStore::AddOutcome HistoryStore::add(const HistoryEntry& entry) {
    if (!db_) return AddOutcome::notStored;
    try {
        db_->upsertDurably(entry);
    } catch (const HistoryDBError& error) {
        platform::log().error("HistoryStore.add failed: " + error.description());
        return error.diskFull ? AddOutcome::diskFull : AddOutcome::notStored;
    }
    // The entry goes to the front without a look at its id or time, so callers are expected to
    // pass a new entry that is the latest one.
    entries.modify([&](std::vector<HistoryEntry>& list) { list.insert(list.begin(), entry); });
    try {
        if (db_->count() > maxStoredEntries) {
            // The recordings of the rows that go would otherwise stay in the folder for good.
            for (const auto& path : db_->trimToNewest(maxStoredEntries)) removeSavedAudio(path);
        }
    } catch (const HistoryDBError& error) {
        platform::log().error("HistoryStore.add failed: " + error.description());
    }
    // Also reached when counting or trimming failed: the entry itself was already committed by
    // then.
    return AddOutcome::stored;
}

// Changes a listed entry in place and then writes it whole to its row. True means that the row was
// written; an id not among the loaded entries changes nothing and gives false. After a failed
// write, or without a database, the change stays in the list.
bool HistoryStore::changeListedEntry(const platform::Uuid& id, const char* operation,
                                     const std::function<void(HistoryEntry&)>& change) {
    const auto& listed = entries.get();
    const auto found = std::find_if(listed.begin(), listed.end(),
                                    [&](const HistoryEntry& e) { return e.id == id; });
    if (found == listed.end()) return false;
    // The position is kept as an index so that it can be used on the list that modify passes in
    // and again on the list read afterwards.
    const auto index = static_cast<std::size_t>(found - listed.begin());
    entries.modify([&](std::vector<HistoryEntry>& list) { change(list[index]); });
    const HistoryEntry changed = entries.get()[index];
    if (!db_) return false;
    try {
        db_->upsert(changed);
        return true;
    } catch (const HistoryDBError& error) {
        platform::log().error(std::string(operation) + " failed: " + error.description());
        return false;
    }
}

void HistoryStore::updateCategory(const platform::Uuid& id, std::optional<TextCategory> category) {
    // An empty category is stored too, and so clears an earlier one.
    changeListedEntry(id, "HistoryStore.updateCategory",
                      [&](HistoryEntry& entry) { entry.category = category; });
}

void HistoryStore::updateError(const platform::Uuid& id, const std::string& message,
                               const std::optional<std::string>& audioPath) {
    changeListedEntry(id, "HistoryStore.updateError", [&](HistoryEntry& entry) {
        entry.errorMessage = message;
        // Without a new path the entry keeps the one it has, so a retry that fails again does not
        // lose its recording.
        if (audioPath) entry.audioPath = audioPath;
    });
}

void HistoryStore::completeRetry(const platform::Uuid& id, const std::string& text,
                                 std::optional<double> costUSD,
                                 std::optional<std::int64_t> promptTokens,
                                 std::optional<std::int64_t> completionTokens) {
    std::optional<std::string> savedAudio;
    const bool written = changeListedEntry(id, "HistoryStore.completeRetry", [&](HistoryEntry& e) {
        // Taken before the reset below, since the changed entry no longer tells which file to
        // remove. The cost and token counts are overwritten even when empty, so none from an
        // earlier attempt remain.
        savedAudio = e.audioPath;
        e.text = text;
        e.errorMessage.reset();
        e.costUSD = costUSD;
        e.promptTokens = promptTokens;
        e.completionTokens = completionTokens;
        e.audioPath.reset();
    });
    // Only once the row no longer needs it: a failed write keeps the entry retryable.
    if (written && savedAudio) removeSavedAudio(*savedAudio);
}

// Gives 0 when there is no database, when the start date cannot be computed and when the query
// throws, so 0 does not prove that nothing was dictated.
std::int64_t HistoryStore::wordsLastWeek() {
    if (!db_) return 0;
    const auto start = platform::addingCalendarDays(platform::clock().now(), -7);
    if (!start) return 0;
    try {
        return db_->wordsSince(*start);
    } catch (const std::exception&) {
        return 0;
    }
}

bool HistoryStore::deleteEntry(const platform::Uuid& id) {
    const auto& listed = entries.get();
    const auto found = std::find_if(listed.begin(), listed.end(),
                                    [&](const HistoryEntry& e) { return e.id == id; });
    const bool isListed = found != listed.end();
    // Copied out because found points into the list, from which the entry is erased further down.
    const auto savedAudio = isListed ? found->audioPath : std::nullopt;
    if (db_) {
        try {
            db_->deleteEntry(id);
        } catch (const HistoryDBError& error) {
            platform::log().error("HistoryStore.delete failed: " + error.description());
            // Nothing has been touched yet: the listed entry and its recording stay along with the
            // row.
            return false;
        }
        if (savedAudio) removeSavedAudio(*savedAudio);
    }
    // Without a database the row survives this run, so its recording stays for it.
    if (isListed) {
        entries.modify([&](std::vector<HistoryEntry>& list) {
            std::erase_if(list, [&](const HistoryEntry& e) { return e.id == id; });
        });
    }
    return true;
}

bool HistoryStore::clearAll() {
    if (db_) {
        try {
            db_->exec("DELETE FROM entries;");
        } catch (const HistoryDBError& error) {
            platform::log().error("HistoryStore.clearAll failed: " + error.description());
            return false;
        }
        // Runs only after the rows are gone. If the delete fails, or there is no database, the
        // recordings stay for the rows that still name them.
        removeAllSavedAudio();
    }
    entries = std::vector<HistoryEntry>{};
    // With no rows left to page through, this makes loadMore return at once, and the cursor into
    // the deleted rows is dropped with it.
    hasMore = false;
    pageEnd_.reset();
    return true;
}

std::int64_t HistoryStore::mergeFrom(const fs::path& path) {
    if (!db_) throw HistoryMergeError(HistoryMergeError::Kind::historyUnavailable);
    HistoryDB::OtherHistory incoming;
    try {
        const platform::PrivateTempFolder scratch(platform::paths().temporaryDirectory());
        // Reading finishes before our transaction begins. A HistoryMergeError thrown here passes
        // through unchanged, as the handler below takes only file errors.
        incoming =
            HistoryDB::readOtherHistory(path, scratch.path(), maxStoredEntries, mergeTimeLimit);
    } catch (const platform::FileError& error) {
        throw HistoryMergeError(HistoryMergeError::Kind::failed, error.description());
    }
    std::int64_t added = 0;
    std::vector<std::string> trimmedAudio;
    try {
        db_->inTransaction([&] {
            // An id we already have keeps our row and is not counted, so merging the same file
            // again does not duplicate entries.
            for (const auto& entry : incoming.entries)
                if (db_->insertIfAbsent(entry)) ++added;
            // Trimming in the same transaction commits the inserts and the limit together. The
            // recordings are removed only after the commit, since a rollback would bring back rows
            // whose files were already gone.
            trimmedAudio = db_->trimToNewest(maxStoredEntries);
        });
    } catch (const HistoryDBError& error) {
        throw HistoryMergeError(HistoryMergeError::Kind::failed, error.message);
    }
    for (const auto& audio : trimmedAudio) removeSavedAudio(audio);
    if (incoming.skippedRows > 0) {
        platform::log().error("HistoryStore: merge skipped " +
                              std::to_string(incoming.skippedRows) + " unreadable rows of " +
                              path.string());
    }
    // Merged rows can fall anywhere in the order, so the list is rebuilt from its first page. The
    // merge is already committed, so a failure here is only logged.
    try {
        loadFirstPage();
    } catch (const HistoryDBError& error) {
        platform::log().error("HistoryStore: first page failed: " + error.description());
    }
    return added;
}

// False means that there is no database, not that there are no rows. An error from the query
// itself reaches the caller.
bool HistoryStore::forEachStatisticsRow(
    const std::function<void(const HistoryDB::StatisticsRow&)>& visit) {
    if (!db_) return false;
    db_->forEachStatisticsRow(visit);
    return true;
}

// Removes a file only if it lies directly in the audio folder, because the path is whatever a row
// holds. With the folder "/data/audio", the path "/data/audio/../x.wav" normalizes to
// "/data/x.wav", whose parent is "/data", and is left alone. False also covers a file that is
// already gone.
bool HistoryStore::removeSavedAudio(const std::string& path) const {
    const fs::path file = fs::path(path).lexically_normal();
    if (!file.is_absolute() || !file.has_filename()) return false;
    std::error_code error;
    const bool inAudioFolder = file.parent_path() == audioDir_.lexically_normal() ||
                               fs::equivalent(file.parent_path(), audioDir_, error);
    if (!inAudioFolder) return false;
    // symlink_status does not follow a link, and removing a link never touches its target.
    if (!fs::is_regular_file(fs::symlink_status(file, error))) return false;
    return fs::remove(file, error);
}

void HistoryStore::removeAllSavedAudio() const {
    std::error_code error;
    // Only the folder's own level is walked. A folder that cannot be opened sets error and ends
    // the loop before its first step.
    for (fs::directory_iterator it(audioDir_, error), end; !error && it != end;
         it.increment(error)) {
        // Each file has its own error code, so one that cannot be removed does not stop the walk,
        // which ends only on an error of the iterator.
        std::error_code ignored;
        if (fs::is_regular_file(it->symlink_status(ignored))) fs::remove(it->path(), ignored);
    }
}

}  // namespace drav
