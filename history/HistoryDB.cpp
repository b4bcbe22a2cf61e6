/*
 * Keeps the dictation history in one SQLite table, over a connection that the constructor opens
 * and checks and the destructor closes. Entries are written through bindEntry and read back
 * through readEntry, which depend on the same column order. Queries with parameters or results run
 * through Statement, which finalizes itself, and plain commands through exec; a failed write or
 * command surfaces as HistoryDBError. Reading another program's history stands apart: it works on
 * a scratch copy with a connection of its own, checks layout and values first, and reports
 * HistoryMergeError.
 */
#include "history/HistoryDB.h"

#include <sqlite3.h>

#include <array>
#include <cmath>

#include "base/Log.h"
#include "base/Text.h"
#include "history/HistoryMergeError.h"
#include "platform/Files.h"
#include "platform/Platform.h"

namespace drav {
namespace {

using Kind = HistoryDBError::Kind;

// An existing table is left as it is, so a column added here would not appear in older databases.
// The column order is repeated in `columns`, both INSERT statements, bindEntry and readEntry, and
// has to change in all of them together.
constexpr const char* tableStatement =
    "CREATE TABLE IF NOT EXISTS entries (\n"
    "    id TEXT PRIMARY KEY,\n"
    "    created_at REAL NOT NULL,\n"
    "    duration_sec REAL NOT NULL,\n"
    "    text TEXT NOT NULL DEFAULT '',\n"
    "    error_message TEXT,\n"
    "    model_used TEXT,\n"
    "    cost_usd REAL,\n"
    "    prompt_tokens INTEGER,\n"
    "    completion_tokens INTEGER,\n"
    "    app_context TEXT,\n"
    "    category TEXT,\n"
    "    audio_path TEXT\n"
    ");";

// Serves the newest-first order of the fetches and of trimToNewest, and the time ranges in
// wordsSince and expiredAudio.
constexpr const char* indexStatement =
    "CREATE INDEX IF NOT EXISTS idx_entries_created_at ON entries(created_at DESC);";

// The twelve columns and their declared types, in table order: reading is by position.
constexpr std::array<std::pair<const char*, const char*>, 12> columns{{
    {"id", "TEXT"},
    {"created_at", "REAL"},
    {"duration_sec", "REAL"},
    {"text", "TEXT"},
    {"error_message", "TEXT"},
    {"model_used", "TEXT"},
    {"cost_usd", "REAL"},
    {"prompt_tokens", "INTEGER"},
    {"completion_tokens", "INTEGER"},
    {"app_context", "TEXT"},
    {"category", "TEXT"},
    {"audio_path", "TEXT"},
}};

// Updates the row in place. All the other columns are overwritten, also with NULL: storing an
// entry without a cost clears a cost stored earlier.
constexpr const char* upsertStatement =
    "INSERT INTO entries (id, created_at, duration_sec, text, error_message, model_used,\n"
    "                     cost_usd, prompt_tokens, completion_tokens, app_context, category, "
    "audio_path)\n"
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
    "ON CONFLICT(id) DO UPDATE SET\n"
    "    created_at=excluded.created_at,\n"
    "    duration_sec=excluded.duration_sec,\n"
    "    text=excluded.text,\n"
    "    error_message=excluded.error_message,\n"
    "    model_used=excluded.model_used,\n"
    "    cost_usd=excluded.cost_usd,\n"
    "    prompt_tokens=excluded.prompt_tokens,\n"
    "    completion_tokens=excluded.completion_tokens,\n"
    "    app_context=excluded.app_context,\n"
    "    category=excluded.category,\n"
    "    audio_path=excluded.audio_path;";

// Uses the same placeholders in the same order as upsertStatement, so bindEntry fills either one.
constexpr const char* insertIfAbsentStatement =
    "INSERT INTO entries (id, created_at, duration_sec, text, error_message, model_used,\n"
    "                     cost_usd, prompt_tokens, completion_tokens, app_context, category, "
    "audio_path)\n"
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
    "ON CONFLICT(id) DO NOTHING;";

// Copies the message at once, because SQLite may overwrite its buffer on the next call. A null
// connection is possible when opening ran out of memory.
std::string errorText(sqlite3* db) {
    const char* message = db ? sqlite3_errmsg(db) : nullptr;
    return message ? message : "unknown";
}

// A prepared statement, finalized whatever happens.
class Statement {
public:
    // A constructor that throws gets no destructor call, so the handle is dealt with here. Only
    // the first SQL statement in the string is compiled.
    Statement(sqlite3* db, const std::string& sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement_, nullptr) != SQLITE_OK) {
            sqlite3_finalize(statement_);
            statement_ = nullptr;
            throw HistoryDBError(Kind::prepareFailed, errorText(db));
        }
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* get() const { return statement_; }
    int step() { return sqlite3_step(statement_); }

    // With its byte length: a NUL inside the text is kept, not taken for its end.
    void bindText(int index, const std::string& text) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes before returning; callers pass temporaries
        // such as entry.id.text() that are gone by the time of the step.
        sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                            SQLITE_UTF8);
    }
    // No value becomes NULL, which stays distinct from an empty string.
    void bindText(int index, const std::optional<std::string>& text) {
        if (text) {
            bindText(index, *text);
        } else {
            sqlite3_bind_null(statement_, index);
        }
    }
    void bindDouble(int index, std::optional<double> value) {
        if (value) {
            // SQLite stores a NaN as NULL, so a NaN in created_at or duration_sec fails on their
            // NOT NULL, while a NaN cost reads back as no cost.
            sqlite3_bind_double(statement_, index, *value);
        } else {
            sqlite3_bind_null(statement_, index);
        }
    }
    void bindInt64(int index, std::optional<std::int64_t> value) {
        if (value) {
            sqlite3_bind_int64(statement_, index, *value);
        } else {
            sqlite3_bind_null(statement_, index);
        }
    }

    // A write finishes with SQLITE_DONE; anything else is execFailed.
    void stepToDone() {
        if (step() == SQLITE_DONE) return;
        // A full disk can show as SQLite's own code or only as the system error beneath an I/O
        // failure, so both are asked.
        const bool full = sqlite3_errcode(db_) == SQLITE_FULL ||
                          platform::FileError::kindOf(sqlite3_system_errno(db_)) ==
                              platform::FileError::Kind::diskFull;
        throw HistoryDBError(Kind::execFailed, errorText(db_), full);
    }

private:
    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
};

std::optional<std::string> optionalText(sqlite3_stmt* statement, int column) {
    // The text has to be fetched before its length: the call may convert the value to UTF-8, and
    // sqlite3_column_bytes then counts the converted bytes.
    const auto* text = sqlite3_column_text(statement, column);
    if (!text) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

// Text from outside (transcripts, server messages, window titles) goes in as valid UTF-8.
std::optional<std::string> repaired(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return platform::repairUtf8(*text);
}

// Parameters count from 1 while result columns count from 0: the text is 4 here and 3 in
// readEntry.
void bindEntry(Statement& statement, const HistoryEntry& entry) {
    statement.bindText(1, entry.id.text());
    statement.bindDouble(2, unixSeconds(entry.createdAt));
    statement.bindDouble(3, entry.durationSec);
    statement.bindText(4, platform::repairUtf8(entry.text));
    statement.bindText(5, repaired(entry.errorMessage));
    statement.bindText(6, repaired(entry.modelUsed));
    statement.bindDouble(7, entry.costUSD);
    statement.bindInt64(8, entry.promptTokens);
    statement.bindInt64(9, entry.completionTokens);
    statement.bindText(10, repaired(entry.appContext));
    statement.bindText(
        11, entry.category ? std::optional<std::string>(rawValue(*entry.category)) : std::nullopt);
    // Bound without repair, since a changed byte would make the path name a different file.
    statement.bindText(12, entry.audioPath);
}

std::vector<std::pair<platform::Uuid, std::string>> readIdPathPairs(Statement& statement) {
    std::vector<std::pair<platform::Uuid, std::string>> pairs;
    while (statement.step() == SQLITE_ROW) {
        const auto idText = optionalText(statement.get(), 0);
        const auto id = idText ? platform::Uuid::parse(*idText) : std::nullopt;
        const auto path = optionalText(statement.get(), 1);
        if (!id || !path) continue;
        pairs.emplace_back(*id, *path);
    }
    return pairs;
}

// A column's value lasts only until the next step, so a page cursor needs a copy of its own. The
// copy keeps the stored type and exact value, and the shared_ptr lets cursors be copied while the
// value is freed once.
std::shared_ptr<sqlite3_value> copyOfColumn(sqlite3_stmt* statement, int column) {
    return std::shared_ptr<sqlite3_value>(
        sqlite3_value_dup(sqlite3_column_value(statement, column)), sqlite3_value_free);
}

bool isFiniteNumber(sqlite3_stmt* statement, int column) {
    // The type comes first: sqlite3_column_double would turn the text "abc" into 0.0, and the
    // reported type is undefined after a conversion.
    const int type = sqlite3_column_type(statement, column);
    return (type == SQLITE_INTEGER || type == SQLITE_FLOAT) &&
           std::isfinite(sqlite3_column_double(statement, column));
}

bool isFiniteNumberOrNull(sqlite3_stmt* statement, int column) {
    return sqlite3_column_type(statement, column) == SQLITE_NULL ||
           isFiniteNumber(statement, column);
}

bool isOfTypeOrNull(sqlite3_stmt* statement, int column, int type) {
    const int found = sqlite3_column_type(statement, column);
    return found == type || found == SQLITE_NULL;
}

// Another program's rows may hold anything in any column: a row is taken only when every value
// is of its column's kind ("12abc" is no count, a BLOB is no text, infinity is no cost).
bool hasValuesOfTheirColumnsKinds(sqlite3_stmt* statement) {
    if (sqlite3_column_type(statement, 0) != SQLITE_TEXT) return false;
    // Time and duration must be present, unlike the remaining columns, where NULL is accepted.
    if (!isFiniteNumber(statement, 1) || !isFiniteNumber(statement, 2)) return false;
    if (!isFiniteNumberOrNull(statement, 6)) return false;
    for (const int column : {7, 8})
        if (!isOfTypeOrNull(statement, column, SQLITE_INTEGER)) return false;
    // A NULL in column 3 passes although our own table forbids it; readEntry turns it into an
    // empty text.
    for (const int column : {3, 4, 5, 9, 10, 11})
        if (!isOfTypeOrNull(statement, column, SQLITE_TEXT)) return false;
    return true;
}

// No history of ours comes near this; a larger file is not copied.
constexpr std::uintmax_t maxOtherHistoryBytes = 1024ull * 1024 * 1024;

// Answers SQLite's periodic question whether to stop: yes once the deadline has passed.
int pastDeadline(void* deadline) {
    // A nonzero answer makes the running step fail with SQLITE_INTERRUPT, which readOtherHistory
    // tells apart from other failures. The steady clock is not moved by changes to the system
    // time.
    return std::chrono::steady_clock::now() >
           *static_cast<const std::chrono::steady_clock::time_point*>(deadline);
}

// Narrows the database and its companion files to the user alone, whatever the umask was when
// they were made. A failure costs nothing but privacy, so it is logged and the history opens.
void keepPrivate(const std::filesystem::path& path) {
    // The try sits inside the loop, so a failure on one of the three files does not keep the
    // others from being narrowed.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        try {
            platform::restrictToOwner(path.string() + suffix);
        } catch (const platform::FileError& error) {
            platform::log().error("HistoryDB: " + error.description());
        }
    }
}

// Closes a connection that is not owned by a HistoryDB.
struct ConnectionCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};

}  // namespace

HistoryDBError::HistoryDBError(Kind kind, std::string message, bool diskFull)
    : kind(kind), message(message.empty() ? "unknown" : std::move(message)), diskFull(diskFull) {}

// Gives the kind and the message in one line, for example execFailed("disk I/O error").
std::string HistoryDBError::description() const {
    const char* name = "execFailed";
    switch (kind) {
        case Kind::openFailed:
            name = "openFailed";
            break;
        case Kind::prepareFailed:
            name = "prepareFailed";
            break;
        case Kind::execFailed:
            name = "execFailed";
            break;
    }
    return std::string(name) + "(\"" + message + "\")";
}

// On any failure the connection is closed by hand before the throw, because the destructor does
// not run for an object whose constructor threw.
HistoryDB::HistoryDB(std::filesystem::path path) : path_(std::move(path)) {
    // SQLite gives its -wal and -shm files the database file's mode: create that one as 0600.
    // Should that fail, the open below reports why.
    try {
        platform::createPrivateFile(path_);
    } catch (const platform::FileError&) {
    }
    // Opening does not yet read the content, so a file that is no database is noticed only by the
    // check below. Even a failed open usually returns a handle, which carries the message and must
    // be closed.
    const int opened = sqlite3_open(path_.c_str(), &db_);
    if (opened != SQLITE_OK) {
        const auto message = errorText(db_);
        sqlite3_close(db_);
        db_ = nullptr;
        throw HistoryDBError(Kind::openFailed, message);
    }
    try {
        // Check before writing anything: a damaged file is the user's data and stays untouched.
        std::string verdict;
        char* error = nullptr;
        // The check stops at the first problem and returns one row: "ok" or a description of the
        // damage.
        const int checked = sqlite3_exec(
            db_, "PRAGMA quick_check(1);",
            [](void* out, int count, char** values, char**) {
                if (count > 0 && values[0]) *static_cast<std::string*>(out) = values[0];
                return 0;
            },
            &verdict, &error);
        // The call itself fails when the file cannot be read as a database. Damage found by the
        // check arrives as a row with a success code, hence the second test on the verdict.
        if (checked != SQLITE_OK) {
            std::string message = error ? error : "unknown";
            sqlite3_free(error);
            throw HistoryDBError(Kind::execFailed, message);
        }
        if (verdict != "ok") throw HistoryDBError(Kind::execFailed, verdict);
        exec("PRAGMA journal_mode=WAL;");
        // With a write-ahead log this level does not sync at every commit: a power cut may lose
        // the latest entries but does not corrupt the database. upsertDurably raises it for a
        // single write.
        exec("PRAGMA synchronous=NORMAL;");
        exec(tableStatement);
        exec(indexStatement);
        // Rows are matched by the exact id text we write (upper case); ids another program
        // stored in lower case would never be found, so a delete or retry would miss them. A
        // table of another shape has no ids to mend: the reads say what is wrong with it.
        try {
            // Where the upper-case id already exists as another row, the update would break the
            // primary key; OR IGNORE leaves that row alone and goes on with the rest. Rows already
            // in upper case are not written again.
            exec("UPDATE OR IGNORE entries SET id = upper(id) WHERE id <> upper(id);");
        } catch (const HistoryDBError&) {
        }
        // Comes after the journal mode is set and the table touched, since the companion files
        // appear only with that work.
        keepPrivate(path_);
    } catch (...) {
        // Closing the last connection would otherwise copy the write-ahead log into the file we
        // just refused and delete the log: both stay exactly as they were.
        sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

HistoryDB::~HistoryDB() {
    if (db_) sqlite3_close(db_);
}

// For SQL without parameters or wanted results. SQLite allocates the error text, so it is copied
// before being freed and the exception holds the copy.
void HistoryDB::exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : "unknown";
        sqlite3_free(error);
        throw HistoryDBError(Kind::execFailed, message);
    }
}

// Rows whose id or time cannot be read are dropped after LIMIT has counted them, so a result
// shorter than the limit does not prove that the table ends there. fetchPage reports the raw row
// count for that purpose.
std::vector<HistoryEntry> HistoryDB::fetch(int limit, int offset) {
    Statement statement(db_, "SELECT * FROM entries ORDER BY created_at DESC LIMIT " +
                                 std::to_string(limit) + " OFFSET " + std::to_string(offset) + ";");
    std::vector<HistoryEntry> entries;
    while (statement.step() == SQLITE_ROW) {
        if (auto entry = readEntry(statement.get())) entries.push_back(std::move(*entry));
    }
    return entries;
}

HistoryDB::Page HistoryDB::fetchPage(int limit, const std::optional<PageCursor>& after) {
    // "created_at <= ?1" lets the index bound the scan; the id breaks ties between equal times.
    const std::string where =
        after ? "WHERE created_at <= ?1 AND (created_at < ?1 OR id < ?2) " : "";
    Statement statement(db_, "SELECT * FROM entries " + where +
                                 "ORDER BY created_at DESC, id DESC LIMIT " +
                                 std::to_string(limit) + ";");
    if (after) {
        // The stored values are bound as they were read, without a detour through a date or Uuid,
        // so rounding or odd ids cannot shift the boundary.
        sqlite3_bind_value(statement.get(), 1, after->createdAt_.get());
        sqlite3_bind_value(statement.get(), 2, after->id_.get());
    }
    Page page;
    int result;
    while ((result = statement.step()) == SQLITE_ROW) {
        // Count and cursor advance before the row is decoded. A page made up entirely of
        // unreadable rows therefore still moves forward and is not taken for the end of the table.
        ++page.rowCount;
        page.end.emplace(copyOfColumn(statement.get(), 1), copyOfColumn(statement.get(), 0));
        if (auto entry = readEntry(statement.get())) page.entries.push_back(std::move(*entry));
    }
    // A page must not end early unnoticed: the caller would think the table ends here.
    if (result != SQLITE_DONE) throw HistoryDBError(Kind::execFailed, errorText(db_));
    return page;
}

// Expects the twelve columns in table order. A missing or malformed id or an unusable time rejects
// the row; other odd values only change or empty their field.
std::optional<HistoryEntry> HistoryDB::readEntry(sqlite3_stmt* statement) {
    const auto idText = optionalText(statement, 0);
    if (!idText) return std::nullopt;
    const auto id = platform::Uuid::parse(*idText);
    if (!id) return std::nullopt;
    const auto createdAt = dateFromUnixSeconds(sqlite3_column_double(statement, 1));
    if (!createdAt) return std::nullopt;

    HistoryEntry entry;
    entry.id = *id;
    entry.createdAt = *createdAt;
    entry.durationSec = sqlite3_column_double(statement, 2);
    entry.text = repaired(optionalText(statement, 3)).value_or("");
    entry.errorMessage = repaired(optionalText(statement, 4));
    entry.modelUsed = repaired(optionalText(statement, 5));
    // SQLite returns 0 for a NULL number, so the type is asked first to keep an unknown cost or
    // token count apart from a real zero.
    if (sqlite3_column_type(statement, 6) != SQLITE_NULL)
        entry.costUSD = sqlite3_column_double(statement, 6);
    if (sqlite3_column_type(statement, 7) != SQLITE_NULL)
        entry.promptTokens = sqlite3_column_int64(statement, 7);
    if (sqlite3_column_type(statement, 8) != SQLITE_NULL)
        entry.completionTokens = sqlite3_column_int64(statement, 8);
    entry.appContext = repaired(optionalText(statement, 9));
    // A category name this program does not know leaves the category empty, and the entry is kept.
    if (const auto category = optionalText(statement, 10))
        entry.category = fromRaw<TextCategory>(*category);
    entry.audioPath = optionalText(statement, 11);
    return entry;
}

void HistoryDB::upsert(const HistoryEntry& entry) {
    Statement statement(db_, upsertStatement);
    bindEntry(statement, entry);
    statement.stepToDone();
}

// FULL has the commit synced to disk before the call returns. It cannot run inside inTransaction,
// because SQLite refuses to change this setting within a transaction.
void HistoryDB::upsertDurably(const HistoryEntry& entry) {
    exec("PRAGMA synchronous=FULL;");
    try {
        upsert(entry);
    } catch (...) {
        // The level belongs to the connection, so without this reset all later writes would stay
        // at FULL after one failure.
        exec("PRAGMA synchronous=NORMAL;");
        throw;
    }
    exec("PRAGMA synchronous=NORMAL;");
}

bool HistoryDB::insertIfAbsent(const HistoryEntry& entry) {
    Statement statement(db_, insertIfAbsentStatement);
    bindEntry(statement, entry);
    statement.stepToDone();
    // An id that was already there counts as zero changes, so the result tells whether this call
    // added the row.
    return sqlite3_changes(db_) > 0;
}

// Removes the row alone and leaves its audio file on disk. An unknown id is no error.
void HistoryDB::deleteEntry(const platform::Uuid& id) {
    runWithIdBinding(id, "DELETE FROM entries WHERE id = ?;");
}

std::vector<std::string> HistoryDB::trimToNewest(int keep) {
    // Walks the time index from the newest row and deletes what lies beyond, instead of
    // comparing every id with a list of the newest: the cap runs on every add.
    Statement statement(db_,
                        "DELETE FROM entries WHERE rowid IN (SELECT rowid FROM entries ORDER BY "
                        "created_at DESC LIMIT -1 OFFSET " +
                            std::to_string(keep) + ") RETURNING audio_path;");
    std::vector<std::string> paths;
    int result;
    while ((result = statement.step()) == SQLITE_ROW) {
        // Deleted rows without audio return NULL and are left out, so the list may be shorter than
        // the number of rows removed.
        if (auto path = optionalText(statement.get(), 0)) paths.push_back(std::move(*path));
    }
    if (result != SQLITE_DONE) throw HistoryDBError(Kind::execFailed, errorText(db_));
    return paths;
}

std::int64_t HistoryDB::wordsSince(HistoryEntry::Date date) {
    Statement statement(db_, "SELECT text FROM entries WHERE created_at >= ? AND text != '';");
    statement.bindDouble(1, unixSeconds(date));
    std::int64_t words = 0;
    while (statement.step() == SQLITE_ROW) {
        const auto* text = sqlite3_column_text(statement.get(), 0);
        if (!text) continue;
        // The view points into SQLite's buffer and is valid only until the next step, so the words
        // are counted here without copying the text.
        const std::string_view view(
            reinterpret_cast<const char*>(text),
            static_cast<std::size_t>(sqlite3_column_bytes(statement.get(), 0)));
        words += static_cast<std::int64_t>(platform::countPiecesBetweenWhitespaceAndNewlines(view));
    }
    return words;
}

std::vector<std::pair<platform::Uuid, std::string>> HistoryDB::expiredAudio(
    HistoryEntry::Date cutoff) {
    // The comparison is strict: an entry made exactly at the cutoff is not yet expired.
    Statement statement(
        db_, "SELECT id, audio_path FROM entries WHERE audio_path IS NOT NULL AND created_at < ?;");
    statement.bindDouble(1, unixSeconds(cutoff));
    return readIdPathPairs(statement);
}

std::vector<std::pair<platform::Uuid, std::string>> HistoryDB::allAudio() {
    Statement statement(db_, "SELECT id, audio_path FROM entries WHERE audio_path IS NOT NULL;");
    return readIdPathPairs(statement);
}

// The entry and its transcript stay; only the reference to the audio goes, so the row no longer
// appears in allAudio or expiredAudio.
void HistoryDB::clearAudioPath(const platform::Uuid& id) {
    runWithIdBinding(id, "UPDATE entries SET audio_path = NULL WHERE id = ?;");
}

std::int64_t HistoryDB::count() {
    Statement statement(db_, "SELECT COUNT(*) FROM entries;");
    if (statement.step() != SQLITE_ROW) return 0;
    return sqlite3_column_int64(statement.get(), 0);
}

// The SQL must contain exactly one placeholder, for the id. It is compared as exact text, which is
// why the constructor brings stored ids to upper case.
void HistoryDB::runWithIdBinding(const platform::Uuid& id, const char* sql) {
    Statement statement(db_, sql);
    statement.bindText(1, id.text());
    statement.stepToDone();
}

// Passes the rows on one at a time, in no promised order, without holding the whole history in
// memory. Ids are not read and texts not repaired, so rows that readEntry would reject are visited
// too.
void HistoryDB::forEachStatisticsRow(const std::function<void(const StatisticsRow&)>& visit) {
    Statement statement(db_, "SELECT text, created_at, duration_sec, category FROM entries;");
    int result;
    while ((result = statement.step()) == SQLITE_ROW) {
        StatisticsRow row;
        if (const auto* text = sqlite3_column_text(statement.get(), 0)) {
            // Valid only during the visit: a visitor that wants to keep the text has to copy it.
            row.text = std::string_view(
                reinterpret_cast<const char*>(text),
                static_cast<std::size_t>(sqlite3_column_bytes(statement.get(), 0)));
        }
        row.createdAt = sqlite3_column_double(statement.get(), 1);
        row.durationSec = sqlite3_column_double(statement.get(), 2);
        if (const auto category = optionalText(statement.get(), 3))
            row.category = fromRaw<TextCategory>(*category);
        visit(row);
    }
    // By then some rows may already have been visited, so totals gathered up to a throw are
    // incomplete.
    if (result != SQLITE_DONE) throw HistoryDBError(Kind::execFailed, errorText(db_));
}

// Goes from cheap to costly checks: copy, open, a table of the right name, the exact layout, then
// the rows, newest first. The time limit starts after the copying and covers the queries alone.
HistoryDB::OtherHistory HistoryDB::readOtherHistory(const std::filesystem::path& path,
                                                    const std::filesystem::path& scratchFolder,
                                                    std::size_t rowLimit,
                                                    std::chrono::milliseconds timeLimit) {
    using MergeKind = HistoryMergeError::Kind;
    // SQLite would write a -shm file beside the other program's database even read-only, and a
    // pipe there would hold up the launch: only a copy of regular files is ever opened.
    const auto copy = scratchFolder / "other.db";
    try {
        platform::copyRegularFile(path, copy, maxOtherHistoryBytes);
        // Committed rows may still sit only in the write-ahead log. SQLite looks for it by name
        // beside the database, so the copy has to be called other.db-wal.
        const std::filesystem::path writeAheadLog = path.string() + "-wal";
        std::error_code ignored;
        // symlink_status does not follow links, so a link with a missing target still reaches
        // copyRegularFile instead of passing for an absent log.
        if (std::filesystem::exists(std::filesystem::symlink_status(writeAheadLog, ignored)))
            platform::copyRegularFile(writeAheadLog, copy.string() + "-wal", maxOtherHistoryBytes);
    } catch (const platform::FileError& error) {
        throw HistoryMergeError(MergeKind::cannotOpen, error.description());
    }
    sqlite3* opened = nullptr;
    const int result = sqlite3_open_v2(copy.c_str(), &opened, SQLITE_OPEN_READWRITE, nullptr);
    // Takes the handle before the result is tested, since a failed open may return one too. Being
    // declared before the statements, it is destroyed after them; sqlite3_close refuses while a
    // statement is still open.
    std::unique_ptr<sqlite3, ConnectionCloser> db(opened);
    if (result != SQLITE_OK) throw HistoryMergeError(MergeKind::cannotOpen, errorText(db.get()));
    // A view of a recursive query or a huge table must not keep the launch waiting.
    auto deadline = std::chrono::steady_clock::now() + timeLimit;
    sqlite3_progress_handler(db.get(), 1000, pastDeadline, &deadline);

    // Compiling a query makes SQLite read the schema, so unreadable content first shows here. The
    // error is translated so that the caller deals with one error type.
    const auto prepare = [&](const char* sql) {
        try {
            return std::make_unique<Statement>(db.get(), sql);
        } catch (const HistoryDBError& error) {
            // "file is not a database", a file we may not read.
            throw HistoryMergeError(MergeKind::cannotOpen, error.message);
        }
    };
    // A step that ran out of time failed to read; any other failure here means no database.
    const auto stepFailure = [&] {
        return HistoryMergeError(sqlite3_errcode(db.get()) == SQLITE_INTERRUPT
                                     ? MergeKind::failed
                                     : MergeKind::cannotOpen,
                                 errorText(db.get()));
    };

    // SQLite ignores case in table names, and so does this search. A view called entries is turned
    // away because its type is not "table".
    auto kind = prepare("SELECT type FROM sqlite_master WHERE name = 'entries' COLLATE NOCASE;");
    int stepped = kind->step();
    if (stepped != SQLITE_ROW && stepped != SQLITE_DONE) throw stepFailure();
    if (stepped != SQLITE_ROW || optionalText(kind->get(), 0) != "table")
        throw HistoryMergeError(MergeKind::notAHistory);

    auto layout = prepare("PRAGMA table_info(entries);");
    std::size_t index = 0;
    bool sameLayout = true;
    while ((stepped = layout->step()) == SQLITE_ROW) {
        const auto name = optionalText(layout->get(), 1);
        const auto type = optionalText(layout->get(), 2);
        // The size test has to come before the array access, for a table with more columns than
        // expected.
        sameLayout = sameLayout && index < columns.size() && name == columns[index].first &&
                     type == columns[index].second;
        ++index;
    }
    if (stepped != SQLITE_DONE) throw stepFailure();
    // The count catches what the loop cannot: eleven matching columns leave sameLayout true but
    // index at 11. A thirteenth column has already made sameLayout false.
    if (!sameLayout || index != columns.size()) throw HistoryMergeError(MergeKind::notAHistory);

    // Columns are named in the order in which readEntry and the value check address them.
    auto rows = prepare(
        "SELECT id, created_at, duration_sec, text, error_message, model_used, cost_usd, "
        "prompt_tokens, completion_tokens, app_context, category, audio_path FROM entries "
        "ORDER BY created_at DESC;");
    OtherHistory other;
    // Only accepted rows count towards the limit, so skipped ones do not use it up. The limit is
    // tested first, so no further row is read once it is reached.
    while (other.entries.size() < rowLimit && (stepped = rows->step()) == SQLITE_ROW) {
        auto entry =
            hasValuesOfTheirColumnsKinds(rows->get()) ? readEntry(rows->get()) : std::nullopt;
        if (!entry) {
            ++other.skippedRows;
            continue;
        }
        // The path names a file of the other program, so the entry is taken over without audio.
        entry->audioPath.reset();
        other.entries.push_back(std::move(*entry));
    }
    // Running out of time or failing midway discards the rows gathered so far, so a partial
    // history is not returned as a whole one. When the limit was reached, the last step was an
    // ordinary row and says nothing about failure.
    if (other.entries.size() < rowLimit && stepped != SQLITE_DONE)
        throw HistoryMergeError(MergeKind::failed, errorText(db.get()));
    return other;
}

void HistoryDB::inTransaction(const std::function<void()>& body) {
    // IMMEDIATE takes the write lock now, so a busy database fails before the body has done
    // anything. Calls cannot be nested: SQLite refuses a second BEGIN.
    exec("BEGIN IMMEDIATE;");
    try {
        body();
        // Inside the try, so a commit that fails is rolled back as well.
        exec("COMMIT;");
    } catch (...) {
        // Called directly and its result dropped: SQLite may have rolled back by itself already,
        // and an error from here must not replace the one being rethrown.
        sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
        throw;
    }
}

}  // namespace drav
