/*
 * Tests HistoryDB against real SQLite files in a temporary folder that is new for each test. Most
 * tests write through HistoryDB and read back through it, while a raw connection to the same file
 * checks what HistoryDB does not show, such as the schema, the journal mode and stored bytes, or
 * plants rows it would not write itself. The later tests work on the files directly: damaged
 * databases must be refused without changing a byte, and file permissions must be narrowed to the
 * owner.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "base/Json.h"
#include "history/HistoryDB.h"
#include "tests/history/HistoryTestSupport.h"
#include "tests/support/ScopedUmask.h"
#include "tests/support/TempDir.h"

namespace drav {
namespace {

using test::makeEntry;
using test::RawDatabase;
using test::secondsBefore;

// A fixed time in place of the clock, so ages and bounds are exact; as Unix seconds it is
// 1768478400, the value the schema test reads back.
const HistoryEntry::Date now = *platform::json::parseIsoDate("2026-01-15T12:00:00Z");

class HistoryDBTest : public testing::Test {
protected:
    std::filesystem::path path() const { return dir_ / "history.db"; }
    // Keeps the order of the entries, so a comparison checks the sorting as well as the contents.
    std::vector<std::string> texts(const std::vector<HistoryEntry>& entries) {
        std::vector<std::string> result;
        for (const auto& e : entries) result.push_back(e.text);
        return result;
    }

    test::TempDir dir_;
};

TEST_F(HistoryDBTest, CreatesTheExactSchemaInWalModeAndKeepsRowsOnReopen) {
    const auto entry = makeEntry("один", now);
    {
        // The inner scope closes this connection before the file is opened again, so the row found
        // later must have come from disk.
        HistoryDB db(path());
        db.upsert(entry);
    }
    HistoryDB db(path());
    EXPECT_EQ(db.count(), 1);
    RawDatabase raw(path());
    // WAL mode is recorded in the database file itself, so a separate connection sees it too.
    EXPECT_EQ(raw.text("PRAGMA journal_mode;"), "wal");
    // SQLite keeps the text of the CREATE statement, so spaces and line breaks count in this
    // comparison.
    EXPECT_EQ(raw.text("SELECT sql FROM sqlite_master WHERE name = 'entries';"),
              "CREATE TABLE entries (\n"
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
              ")");
    EXPECT_EQ(raw.text("SELECT sql FROM sqlite_master WHERE name = 'idx_entries_created_at';"),
              "CREATE INDEX idx_entries_created_at ON entries(created_at DESC)");
    EXPECT_EQ(raw.text("SELECT id FROM entries;"), entry.id.text());
    EXPECT_EQ(raw.text("SELECT created_at FROM entries;"), "1768478400.0");
    EXPECT_EQ(db.fetch(200, 0), std::vector<HistoryEntry>{entry});
}

TEST_F(HistoryDBTest, OpeningInAMissingFolderFailsWithOpenFailed) {
    try {
        // SQLite creates a missing file but not a missing folder, so the open itself fails.
        HistoryDB db(dir_ / "missing" / "history.db");
        ADD_FAILURE() << "opened";
    } catch (const HistoryDBError& error) {
        EXPECT_EQ(error.kind, HistoryDBError::Kind::openFailed);
        EXPECT_EQ(error.description(), "openFailed(\"unable to open database file\")");
    }
    // An empty message is described as "unknown".
    EXPECT_EQ(HistoryDBError(HistoryDBError::Kind::execFailed, "").description(),
              "execFailed(\"unknown\")");
}

TEST_F(HistoryDBTest, AnEmptyTableReadsAsNothing) {
    HistoryDB db(path());
    EXPECT_EQ(db.count(), 0);
    EXPECT_TRUE(db.fetch(200, 0).empty());
    EXPECT_EQ(db.wordsSince(HistoryEntry::Date{}), 0);
    EXPECT_TRUE(db.expiredAudio(now).empty());
    const auto page = db.fetchPage(200, std::nullopt);
    EXPECT_EQ(page.rowCount, 0u);
    // With no rows read there is no position to continue from, so the cursor stays unset.
    EXPECT_FALSE(page.end);
}

TEST_F(HistoryDBTest, RowsThatDoNotDecodeAreLeftOutAndOddColumnsReadLeniently) {
    RawDatabase raw(path());
    // An older layout let text be NULL; opening keeps an existing table as it is.
    raw.exec(
        "CREATE TABLE entries (id TEXT PRIMARY KEY, created_at REAL NOT NULL, duration_sec REAL "
        "NOT NULL, text TEXT, error_message TEXT, model_used TEXT, cost_usd REAL, prompt_tokens "
        "INTEGER, completion_tokens INTEGER, app_context TEXT, category TEXT, audio_path TEXT);");
    HistoryDB db(path());
    // Newest first, the rows are 9e300, 300, 200, 100 and, from the next insert, 50. The first has
    // a time that fits no date and the second an id that does not parse, so three of the five
    // decode.
    raw.exec(
        "INSERT INTO entries (id, created_at, duration_sec, text, category, audio_path) VALUES "
        "('not-a-uuid', 300, 1, 'плохой id', NULL, '/a.m4a'),"
        "('11111111-1111-4111-8111-111111111111', 200, 1, 'x', 'poems', NULL),"
        "('22222222-2222-4222-8222-222222222222', 100, 1, 'y', 'docs', NULL),"
        "('33333333-3333-4333-8333-333333333333', 9e300, 1, 'далёкое будущее', NULL, NULL);");
    raw.exec(
        "INSERT INTO entries (id, created_at, duration_sec, text) VALUES "
        "('44444444-4444-4444-8444-444444444444', 50, 1, NULL);");
    const auto entries = db.fetch(200, 0);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].text, "x");
    EXPECT_FALSE(entries[0].category);  // not one of ours
    EXPECT_EQ(entries[1].category, TextCategory::docs);
    EXPECT_EQ(entries[2].text, "");  // NULL text
    // The one row that names a recording has the unreadable id, so even the latest possible cutoff
    // finds nothing.
    EXPECT_TRUE(db.expiredAudio(HistoryEntry::Date::max()).empty());
    // A page can hold fewer entries than rows read; the cursor still moves past all of them.
    const auto page = db.fetchPage(2, std::nullopt);
    // The two newest rows are the undecodable ones: rowCount is 2 while entries is empty. A caller
    // must therefore judge the end of the history by rowCount, or it would stop before "x" and
    // "y".
    EXPECT_EQ(page.rowCount, 2u);
    EXPECT_TRUE(page.entries.empty());
    const auto next = db.fetchPage(2, page.end);
    EXPECT_EQ(texts(next.entries), (std::vector<std::string>{"x", "y"}));
}

TEST_F(HistoryDBTest, UpsertReplacesEveryColumnOfTheSameId) {
    HistoryDB db(path());
    auto entry = makeEntry("первый", now);
    entry.category = TextCategory::code;
    entry.costUSD = 0.5;
    db.upsert(entry);
    entry.text = "второй";
    // Cleared optionals must overwrite the old values; an update that skipped absent fields would
    // leave the category and cost of the first version behind.
    entry.category.reset();
    entry.costUSD.reset();
    entry.createdAt = secondsBefore(now, 10);
    db.upsert(entry);
    EXPECT_EQ(db.count(), 1);
    EXPECT_EQ(db.fetch(200, 0), std::vector<HistoryEntry>{entry});
}

TEST_F(HistoryDBTest, TrimKeepsTheNewestRows) {
    HistoryDB db(path());
    for (int i = 0; i < 3; ++i) {
        // A larger number means an older row, so "2" is the first to go.
        auto entry = makeEntry(std::to_string(i), secondsBefore(now, i));
        entry.audioPath = "/a/" + std::to_string(i) + ".m4a";
        db.upsert(entry);
    }
    EXPECT_TRUE(db.trimToNewest(3).empty());
    EXPECT_EQ(db.count(), 3);
    // The result lists the recordings of the removed rows, which the caller can no longer look up
    // in the table.
    EXPECT_EQ(db.trimToNewest(2), std::vector<std::string>{"/a/2.m4a"});
    EXPECT_EQ(texts(db.fetch(200, 0)), (std::vector<std::string>{"0", "1"}));
}

TEST_F(HistoryDBTest, WordsSinceCountsWhitespaceSeparatedPiecesFromTheDateOn) {
    HistoryDB db(path());
    db.upsert(makeEntry("  один два\n\nтри  ", now));
    // Four words, parted by a CRLF, a line separator (U+2028) and a no-break space, so splitting
    // on ASCII whitespace alone would count too few.
    db.upsert(makeEntry("четыре\r\nпять\u2028шесть\u00a0семь", secondsBefore(now, 60)));
    db.upsert(makeEntry("", secondsBefore(now, 30)));
    db.upsert(makeEntry("слишком старое", secondsBefore(now, 61)));
    // Only the first row is recent enough, and its doubled, leading and trailing whitespace adds
    // no empty words: 3. Moving the bound back 60 seconds adds 4 from the second row and 0 from
    // the empty one, giving 7; the row 61 seconds old stays out.
    EXPECT_EQ(db.wordsSince(now), 3);
    EXPECT_EQ(db.wordsSince(secondsBefore(now, 60)), 7);  // the row at the bound counts
}

TEST_F(HistoryDBTest, ExpiredAudioIsStrictlyBeforeTheCutoffAndNamesARecording) {
    HistoryDB db(path());
    auto atCutoff = makeEntry("на границе", secondsBefore(now, 100));
    atCutoff.audioPath = "/a/at.m4a";
    auto before = makeEntry("раньше", secondsBefore(now, 101));
    before.audioPath = "/a/before.m4a";
    const auto withoutAudio = makeEntry("без записи", secondsBefore(now, 500));
    for (const auto& e : {atCutoff, before, withoutAudio}) db.upsert(e);
    // With the cutoff 100 seconds back, the row at exactly 100 is kept, the one at 101 is expired,
    // and the one at 500 is ignored because it has no recording.
    const auto expired = db.expiredAudio(secondsBefore(now, 100));
    ASSERT_EQ(expired.size(), 1u);
    EXPECT_EQ(expired[0], std::make_pair(before.id, std::string("/a/before.m4a")));
    db.clearAudioPath(before.id);
    // The later cutoff now takes in the row at 100 seconds, while the one whose path was cleared
    // no longer appears.
    EXPECT_TRUE(db.expiredAudio(now).size() == 1);
    db.deleteEntry(platform::Uuid::random());  // no such row: no error
    db.deleteEntry(atCutoff.id);
    // Clearing a path keeps its row, so of three rows only the deleted one is missing.
    EXPECT_EQ(db.count(), 2);
}

TEST_F(HistoryDBTest, PagesNeverRepeatOrSkipRowsAcrossEqualTimes) {
    HistoryDB db(path());
    std::set<std::string> stored;
    // Many rows share a time, so the id must break the ties at page boundaries.
    for (int i = 0; i < 25; ++i) {
        // Integer division gives five groups of five rows with equal times. Pages of four then end
        // inside a group after 4, 8, 12, 16 and 24 rows.
        const auto entry = makeEntry(std::to_string(i), secondsBefore(now, i / 5));
        stored.insert(entry.text);
        db.upsert(entry);
    }
    std::vector<std::string> seen;
    std::optional<HistoryDB::PageCursor> cursor;
    // 25 rows take seven pages, the last holding one row. The limit of ten ends the loop even if
    // the cursor fails to advance.
    for (int pages = 0; pages < 10; ++pages) {
        auto page = db.fetchPage(4, cursor);
        for (const auto& e : page.entries) seen.push_back(e.text);
        if (page.rowCount < 4) break;
        cursor = page.end;
    }
    // Both checks are needed: the count catches repeated rows, which the set would hide, and the
    // set shows which rows were skipped.
    EXPECT_EQ(seen.size(), 25u);
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()), stored);
}

TEST_F(HistoryDBTest, AFileThatIsNoSoundDatabaseIsRefusedAndLeftByteForByte) {
    // A real database whose table pages are then overwritten with garbage.
    const auto damaged = dir_ / "damaged.db";
    {
        RawDatabase raw(damaged);
        // The page size takes effect only if it is set before the first table is created; the
        // offsets used below rely on 4096.
        raw.exec("PRAGMA page_size=4096; CREATE TABLE t(x TEXT); CREATE INDEX i ON t(x);");
        raw.exec("BEGIN;");
        for (int i = 0; i < 200; ++i)
            raw.exec("INSERT INTO t VALUES ('" + std::string(100, 'a' + i % 26) + "');");
        raw.exec("COMMIT;");
    }
    auto bytes = test::fileBytes(damaged);
    // Guards the fill below, which writes up to the end of the third page.
    ASSERT_GT(bytes.size(), 3u * 4096);
    // Overwrites the third page. The first, with the file header and the schema, stays intact, so
    // the file still looks like a database until its other pages are examined.
    std::fill(bytes.begin() + 2 * 4096, bytes.begin() + 3 * 4096, '\xA5');
    test::writeBytes(damaged, bytes);

    const struct {
        const char* name;
        std::string contents;
    } cases[] = {
        {"garbage header",
         std::string("this is not a database, but the user's file\n") + std::string(5000, 'x')},
        {"damaged pages", bytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeBytes(path(), c.contents);
        try {
            HistoryDB db(path());
            ADD_FAILURE() << "opened";
        } catch (const HistoryDBError& error) {
            // SQLite opens a file without reading it, so both kinds of damage show up at the first
            // statements: execFailed, not openFailed.
            EXPECT_EQ(error.kind, HistoryDBError::Kind::execFailed);
        }
        EXPECT_EQ(test::fileBytes(path()), c.contents);
        EXPECT_FALSE(std::filesystem::exists(dir_ / "history.db-wal"));
    }
}

TEST_F(HistoryDBTest, ADamagedDatabaseWithAPendingLogKeepsBothFilesByteForByte) {
    // Our own kind of file after a crash: write-ahead log mode with commits still in the log.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path().c_str(), &raw), SQLITE_OK);
    // The ASSERT returns from the lambda only; the test itself goes on after a failed statement.
    const auto exec = [&](const std::string& sql) {
        ASSERT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    };
    exec("PRAGMA journal_mode=WAL; PRAGMA page_size=4096;");
    exec("CREATE TABLE t(x TEXT); CREATE INDEX i ON t(x); BEGIN;");
    for (int i = 0; i < 200; ++i)
        exec("INSERT INTO t VALUES ('" + std::string(100, 'a' + i % 26) + "');");
    // Moves the committed pages into the main file and empties the log, so the main file is large
    // enough to damage and the log will hold just the insert that follows.
    exec("COMMIT; PRAGMA wal_checkpoint(TRUNCATE);");
    // Closing the last connection normally copies the log into the database and deletes it; this
    // setting leaves it in place, as after a crash.
    ASSERT_EQ(sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr), SQLITE_OK);
    exec("INSERT INTO t VALUES ('only in the log');");
    sqlite3_close(raw);

    auto bytes = test::fileBytes(path());
    ASSERT_GT(bytes.size(), 3u * 4096);
    std::fill(bytes.begin() + 2 * 4096, bytes.begin() + 3 * 4096, '\xA5');
    test::writeBytes(path(), bytes);
    const auto log = test::fileBytes(dir_ / "history.db-wal");
    ASSERT_FALSE(log.empty());

    EXPECT_THROW(HistoryDB db(path()), HistoryDBError);
    EXPECT_EQ(test::fileBytes(path()), bytes);
    EXPECT_EQ(test::fileBytes(dir_ / "history.db-wal"), log);
}

// Transcripts may hold any character, NUL included; text from outside that is no valid UTF-8 is
// repaired before it is stored, never cut.
TEST_F(HistoryDBTest, TextKeepsANulAndIsStoredAsValidUtf8) {
    // Letters take two bytes here: 4 + 1 + 10 is 15, and the sixteenth byte is the literal's own
    // terminator. The text thus has a NUL in the middle and another at the end.
    auto entry = makeEntry(std::string("до\0после", 16), now);
    entry.errorMessage = std::string("код\0", 7);
    entry.modelUsed = "model \xFF";
    // The first two bytes of a three-byte character. Together they become one replacement
    // character, as does the lone \xFF above.
    entry.appContext = "окно \xE2\x82";
    {
        HistoryDB db(path());
        db.upsert(entry);
    }
    HistoryDB db(path());
    const auto stored = db.fetch(10, 0);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].text, std::string("до\0после", 16));
    EXPECT_EQ(stored[0].errorMessage, std::string("код\0", 7));
    EXPECT_EQ(stored[0].modelUsed, "model \xEF\xBF\xBD");
    EXPECT_EQ(stored[0].appContext, "окно \xEF\xBF\xBD");
    RawDatabase raw(path());
    // SQLite's length() of a text stops at the first NUL; the cast to BLOB makes it count all the
    // bytes.
    EXPECT_EQ(raw.integer("SELECT length(CAST(text AS BLOB)) FROM entries;"), 16);
    EXPECT_EQ(raw.text("SELECT hex(model_used) FROM entries;"), "6D6F64656C20EFBFBD");
    // NUL is not whitespace, so the two halves count as one word.
    EXPECT_EQ(db.wordsSince(now), 1);
}

TEST_F(HistoryDBTest, TheDatabaseAndItsCompanionFilesAreTheUsersAloneWhateverTheUmask) {
    // With no umask, new files get every permission their creator asks for, so owner-only access
    // has to come from HistoryDB itself.
    const test::ScopedUmask umask(0);
    const auto older = dir_ / "older.db";
    {
        RawDatabase raw(older);
        raw.exec("PRAGMA journal_mode=WAL; CREATE TABLE t (x); INSERT INTO t VALUES (1);");
        // The raw connection is still open, so its log and index files exist and can be given
        // wider permissions before HistoryDB opens the database.
        for (const char* suffix : {"", "-wal", "-shm"})
            ::chmod((older.string() + suffix).c_str(), 0644);
        HistoryDB opened(older);  // while the raw connection keeps its log and index
        for (const char* suffix : {"", "-wal", "-shm"}) {
            SCOPED_TRACE(std::string("older") + suffix);
            EXPECT_EQ(std::filesystem::status(older.string() + suffix).permissions(),
                      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        }
    }
    HistoryDB db(path());
    // A write before the check, so that the log and index files are there to be examined.
    db.upsert(makeEntry("одна", now));
    for (const char* suffix : {"", "-wal", "-shm"}) {
        SCOPED_TRACE(std::string("new") + suffix);
        EXPECT_EQ(std::filesystem::status(path().string() + suffix).permissions(),
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
}

}  // namespace
}  // namespace drav
