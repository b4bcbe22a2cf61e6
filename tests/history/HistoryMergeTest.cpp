/*
 * Checks merging a history database from elsewhere into the store's own: which rows come over,
 * which files are refused, and that the source stays as it was. Sources are built in a temp folder
 * with HistoryDB or raw SQL, then a HistoryStore merges them and its list, its table and the error
 * kind are compared. The store is handed no path: it finds its database through the fake platform,
 * which the fixture therefore creates first.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>

#include "history/HistoryMergeError.h"
#include "history/HistoryStore.h"
#include "platform/fake/FakePlatform.h"
#include "tests/history/HistoryTestSupport.h"
#include "tests/support/TempDir.h"

namespace drav {
namespace {

namespace fs = std::filesystem;
using test::makeEntry;
using test::RawDatabase;
using test::secondsBefore;

class HistoryMergeTest : public testing::Test {
protected:
    HistoryEntry::Date now() { return platform_.clock().now(); }
    fs::path dbPath() { return platform_.paths().dataDirectory() / "history.db"; }

    // Returns the kind of the refusal for the caller to compare. A merge that succeeds is recorded
    // as a failure without ending the test; the value returned then is a filler, so a caller
    // expecting Kind::failed still fails through ADD_FAILURE. Exceptions of other types pass
    // through.
    HistoryMergeError::Kind mergeFailure(HistoryStore& store, const fs::path& path) {
        try {
            store.mergeFrom(path);
        } catch (const HistoryMergeError& error) {
            EXPECT_FALSE(error.description().empty());
            return error.kind;
        }
        ADD_FAILURE() << "merged " << path;
        return HistoryMergeError::Kind::failed;
    }

    platform::FakePlatform platform_;
    test::TempDir other_;
};

// Of the eight rows in the source two may come: the one with a recording and the lower-case one.
// The others have an id we already hold, an id that is no UUID, or a time or duration that is not
// a finite number.
TEST_F(HistoryMergeTest, AddsOnlyRowsWhoseIdsAreNewAndLeavesTheOtherFileAsItWas) {
    auto shared = makeEntry("наша версия", secondsBefore(now(), 30));
    const auto ours = makeEntry("только наша", secondsBefore(now(), 20));
    HistoryDB(dbPath()).upsert(shared);
    HistoryDB(dbPath()).upsert(ours);

    const auto source = other_ / "old-history.db";
    auto theirShared = shared;
    theirShared.text = "их версия";
    auto withAudio = makeEntry("с записью", secondsBefore(now(), 10));
    withAudio.audioPath = "/elsewhere/tessik-9.m4a";
    withAudio.category = TextCategory::emails;
    {
        // This connection closes before the bytes are read below: closing the last one makes
        // SQLite write its log back into the main file.
        HistoryDB db(source);
        for (const auto& e : {theirShared, withAudio}) db.upsert(e);
        db.upsert(makeEntry("дубликат в нижнем регистре", secondsBefore(now(), 5)));
    }
    {
        // Rows a careless writer left: a lower-case id of a new entry, one repeating an id we
        // hold, times that are no times, an id that is no UUID.
        RawDatabase raw(source);
        raw.exec("UPDATE entries SET id = lower(id) WHERE text = 'дубликат в нижнем регистре';");
        // 9e999 is beyond the range of a double, so SQLite stores infinity; 'вчера' stays text
        // even in a numeric column.
        raw.exec("INSERT INTO entries (id, created_at, duration_sec, text) VALUES ('" +
                 ours.id.text() +
                 "', 1, 1, 'повтор'), ('not-a-uuid', 1, 1, 'мусор'),"
                 "('55555555-5555-4555-8555-555555555555', 9e999, 1, 'бесконечность'),"
                 "('66666666-6666-4666-8666-666666666666', 1700000000, -9e999, 'бесконечная'),"
                 "('77777777-7777-4777-8777-777777777777', 'вчера', 1, 'текст вместо даты');");
    }
    const auto sourceBytes = test::fileBytes(source);

    HistoryStore store;
    ASSERT_EQ(store.entries.get().size(), 2u);
    EXPECT_EQ(store.mergeFrom(source), 2);
    EXPECT_EQ(test::fileBytes(source), sourceBytes);

    const auto& listed = store.entries.get();
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_EQ(listed[0].text, "дубликат в нижнем регистре");
    EXPECT_EQ(listed[1].text, "с записью");
    EXPECT_FALSE(listed[1].audioPath);  // their recordings are not ours to delete
    EXPECT_EQ(listed[1].category, TextCategory::emails);
    EXPECT_EQ(listed[2], ours);
    EXPECT_EQ(listed[3], shared);  // ours wins
    RawDatabase raw(dbPath());
    // Four ids equal to their upper-case form mean that the lower-case one was normalised on its
    // way in.
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM entries WHERE id = upper(id);"), 4);

    EXPECT_EQ(store.mergeFrom(source), 0);  // a second merge brings nothing new
}

TEST_F(HistoryMergeTest, ReadsRowsStillInTheWriteAheadLogOfALiveCopy) {
    const auto source = other_ / "live.db";
    // The writer stays open through the merge: closing it would move the row into live.db and
    // delete the log, and the log would no longer need reading.
    HistoryDB writer(source);
    writer.upsert(makeEntry("в журнале", now()));
    ASSERT_TRUE(fs::exists(other_ / "live.db-wal"));
    HistoryStore store;
    EXPECT_EQ(store.mergeFrom(source), 1);
    EXPECT_EQ(store.entries.get().at(0).text, "в журнале");
}

// One store goes through all the cases, so a row let in by one would also show in the later
// checks. A database without the expected table gives notAHistory; a path that cannot be opened as
// a database gives cannotOpen.
TEST_F(HistoryMergeTest, RefusesWhatIsNoHistoryOfOursAndChangesNothing) {
    HistoryDB(dbPath()).upsert(makeEntry("наша", now()));
    const auto otherLayout = other_ / "other.db";
    RawDatabase(otherLayout)
        .exec(
            "CREATE TABLE entries (id TEXT PRIMARY KEY, text TEXT); INSERT INTO entries "
            "VALUES ('11111111-1111-4111-8111-111111111111', 'чужое');");
    const auto noTable = other_ / "notable.db";
    RawDatabase(noTable).exec("CREATE TABLE notes (x TEXT);");
    const auto garbage = other_ / "garbage.db";
    test::writeBytes(garbage, "not a database at all, just text" + std::string(4000, '.'));
    fs::create_directory(other_ / "folder.db");

    const struct {
        const char* name;
        fs::path path;
        HistoryMergeError::Kind kind;
    } cases[] = {
        {"another layout", otherLayout, HistoryMergeError::Kind::notAHistory},
        {"no entries table", noTable, HistoryMergeError::Kind::notAHistory},
        {"not a database", garbage, HistoryMergeError::Kind::cannotOpen},
        {"a directory", other_ / "folder.db", HistoryMergeError::Kind::cannotOpen},
        {"a missing file", other_ / "missing.db", HistoryMergeError::Kind::cannotOpen},
    };
    HistoryStore store;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A directory or an absent file has no bytes to compare and gets an empty string, which
        // the check below does not use.
        const auto before = fs::exists(c.path) && fs::is_regular_file(c.path)
                                ? test::fileBytes(c.path)
                                : std::string();
        EXPECT_EQ(mergeFailure(store, c.path), c.kind);
        EXPECT_EQ(store.db()->count(), 1);
        EXPECT_EQ(store.entries.get().size(), 1u);
        if (fs::is_regular_file(c.path)) {
            EXPECT_EQ(test::fileBytes(c.path), before);
        }
    }
    // SQLite by default creates the file it is asked to open, so a refused merge could leave an
    // empty database behind.
    EXPECT_FALSE(fs::exists(other_ / "missing.db"));
}

TEST_F(HistoryMergeTest, AFailedWriteMergesNothing) {
    const auto source = other_ / "old.db";
    {
        HistoryDB db(source);
        db.upsert(makeEntry("первая", now()));
        db.upsert(makeEntry("boom", secondsBefore(now(), 1)));
    }
    HistoryStore store;
    // The trigger sits in the receiving table, so the source reads well and the failure comes
    // while storing. ABORT undoes just its own statement; a count of 0 shows that 'первая' was not
    // kept either.
    store.db()->exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON entries WHEN NEW.text = 'boom' "
        "BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
    EXPECT_EQ(mergeFailure(store, source), HistoryMergeError::Kind::failed);
    EXPECT_EQ(store.db()->count(), 0);
}

// Neither a pipe nor a device is ever opened: each is refused at once, at the database's path
// or at its write-ahead log's.
TEST_F(HistoryMergeTest, PipesAndDevicesAreRefusedAtOnce) {
    const auto withPipeLog = other_ / "piped.db";
    // The temporary closes at the end of the statement and its log goes with it, which leaves the
    // -wal name free for the pipe.
    HistoryDB(withPipeLog).upsert(makeEntry("их", now()));
    ASSERT_EQ(::mkfifo((other_ / "piped.db-wal").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((other_ / "pipe.db").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", other_ / "zero.db");
    // Opening a pipe without a writer can block and /dev/zero never ends, so a merge that read
    // either could hang instead of failing.
    const fs::path cases[] = {other_ / "pipe.db", other_ / "zero.db", withPipeLog};
    HistoryStore store;
    for (const auto& path : cases) {
        SCOPED_TRACE(path);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(mergeFailure(store, path), HistoryMergeError::Kind::cannotOpen);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
        EXPECT_EQ(store.db()->count(), 0);
    }
}

// Maps each file name to its bytes, so one comparison catches changed, added and removed files
// alike.
std::map<std::string, std::string> folderContents(const fs::path& folder) {
    std::map<std::string, std::string> contents;
    for (const auto& entry : fs::directory_iterator(folder))
        contents[entry.path().filename().string()] = test::fileBytes(entry.path());
    return contents;
}

// The other program may still be running: its database, log and shared-memory index stay
// byte for byte, and no file appears beside them.
TEST_F(HistoryMergeTest, TheOtherProgramsFolderStaysExactlyAsItWas) {
    const auto source = other_ / "live.db";
    // Kept open so that the log and the shared-memory file exist during the merge. The snapshot
    // follows the last write, or the writer's own changes would spoil the comparison.
    HistoryDB writer(source);
    writer.upsert(makeEntry("в журнале", now()));
    writer.upsert(makeEntry("тоже в журнале", secondsBefore(now(), 5)));
    ASSERT_TRUE(fs::exists(other_ / "live.db-wal"));
    ASSERT_TRUE(fs::exists(other_ / "live.db-shm"));
    const auto before = folderContents(other_.path());

    HistoryStore store;
    EXPECT_EQ(store.mergeFrom(source), 2);
    EXPECT_EQ(folderContents(other_.path()), before);
    EXPECT_EQ(store.entries.get().at(0).text, "в журнале");
    // Nothing of the copy is left in the temp folder either.
    for (const auto& entry : fs::directory_iterator(platform_.paths().temporaryDirectory()))
        EXPECT_EQ(entry.path().filename().string().rfind("drav-", 0), std::string::npos);
}

TEST_F(HistoryMergeTest, AViewNamedEntriesIsNoHistory) {
    const auto source = other_ / "view.db";
    {
        HistoryDB db(source);
        db.upsert(makeEntry("под видом", now()));
        // The view offers the same columns and a valid row, so a check of the columns alone would
        // accept it.
        db.exec("ALTER TABLE entries RENAME TO stored;");
        db.exec("CREATE VIEW entries AS SELECT * FROM stored;");
    }
    const auto looping = other_ / "looping.db";
    {
        HistoryDB db(looping);
        db.exec("DROP TABLE entries;");
        // A view that never ends: reading it would hold up the launch for good.
        db.exec(
            "CREATE VIEW entries (id, created_at, duration_sec, text, error_message, model_used, "
            "cost_usd, prompt_tokens, completion_tokens, app_context, category, audio_path) AS "
            "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) SELECT "
            "'11111111-1111-4111-8111-111111111111', x, 1, 't', NULL, NULL, NULL, NULL, NULL, "
            "NULL, NULL, NULL FROM n;");
    }
    HistoryStore store;
    for (const auto& path : {source, looping}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(mergeFailure(store, path), HistoryMergeError::Kind::notAHistory);
        EXPECT_EQ(store.db()->count(), 0);
    }
}

// Source rows have created_at 1 to 30000, so the newest 10 000 are 20001 to 30000. With ours that
// makes 10 001, one over the cap, and 20001 is dropped: the merge still reports 10000, while the
// smallest time left is 20002.
TEST_F(HistoryMergeTest, OnlyTheNewestTenThousandRowsComeAndTheTableKeepsItsCap) {
    const auto ours = makeEntry("наша, самая новая", now());
    HistoryDB(dbPath()).upsert(ours);
    const auto source = other_ / "big.db";
    // Creates the table and closes at once. The braces are needed: with parentheses this would
    // declare a new variable called source.
    HistoryDB{source};
    RawDatabase(source).exec(
        "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 30000) "
        "INSERT INTO entries (id, created_at, duration_sec, text) SELECT "
        "printf('00000000-0000-4000-8000-%012d', x), x, 1, 'строка ' || x FROM n;");

    HistoryStore store;
    EXPECT_EQ(store.mergeFrom(source), 10000);
    RawDatabase raw(dbPath());
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM entries;"), HistoryStore::maxStoredEntries);
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM entries WHERE id = '" + ours.id.text() + "';"), 1);
    // Their newest 10 000 came, and the oldest of them made room for ours.
    EXPECT_EQ(raw.integer("SELECT MIN(created_at) FROM entries;"), 20002);
    EXPECT_EQ(store.entries.get().at(1).text, "строка 30000");
}

// Calls the reader directly because the time limit is one of its arguments. A limit of zero is
// over before 30 000 rows can be read, and the detail is SQLite's own text for an interrupted
// statement.
TEST_F(HistoryMergeTest, AReadPastItsTimeLimitStopsAndMergesNothing) {
    const auto source = other_ / "slow.db";
    HistoryDB{source};
    RawDatabase(source).exec(
        "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 30000) "
        "INSERT INTO entries (id, created_at, duration_sec, text) SELECT "
        "printf('00000000-0000-4000-8000-%012d', x), x, 1, 't' FROM n;");
    const test::TempDir scratch;
    try {
        HistoryDB::readOtherHistory(source, scratch.path(), 10000, std::chrono::milliseconds(0));
        ADD_FAILURE() << "read past its time limit";
    } catch (const HistoryMergeError& error) {
        EXPECT_EQ(error.kind, HistoryMergeError::Kind::failed);
        EXPECT_EQ(error.detail, "interrupted");
    }
    // The same read with time to spare.
    const test::TempDir again;
    EXPECT_EQ(HistoryDB::readOtherHistory(source, again.path(), 10000, std::chrono::seconds(10))
                  .entries.size(),
              10000u);
}

TEST_F(HistoryMergeTest, RowsWithValuesOfTheWrongKindAreSkippedAndCounted) {
    const auto source = other_ / "odd.db";
    HistoryDB{source};
    // n sets both the end of the id and the time, so a higher n is a newer row. The values start
    // with the text because the extra columns follow it.
    const auto row = [](int n, const std::string& columns, const std::string& values) {
        return "INSERT INTO entries (id, created_at, duration_sec, text" + columns +
               ") VALUES (printf('00000000-0000-4000-8000-%012d', " + std::to_string(n) + "), " +
               std::to_string(1700000000 + n) + ", 1, " + values + ");";
    };
    RawDatabase raw(source);
    raw.exec(row(1, "", "'обычная'"));
    raw.exec(row(2, "", "CAST(X'6F6BFF21' AS TEXT)"));  // "ok", a stray byte, "!"
    // A plain integer read would turn '12abc' into 12; the row has to be skipped instead.
    raw.exec(row(3, ", prompt_tokens", "'t', '12abc'"));
    raw.exec(row(4, ", completion_tokens", "'t', 'abc'"));
    raw.exec(row(5, ", completion_tokens", "'t', 2.5"));
    raw.exec(row(6, ", cost_usd", "'t', 'free'"));
    raw.exec(row(7, ", cost_usd", "'t', 9e999"));
    raw.exec(row(8, "", "X'00FF'"));
    raw.exec(row(9, ", model_used", "'t', X'01'"));
    raw.exec(row(10, ", category", "'t', 42"));  // stored as the text "42": an unknown category
    raw.exec(
        "INSERT INTO entries (id, created_at, duration_sec, text) VALUES "
        "(X'3131', 1700000100, 1, 'blob id'), "
        "('00000000-0000-4000-8000-000000000099', 'вчера', 1, 'текст вместо даты');");

    HistoryStore store;
    EXPECT_EQ(store.mergeFrom(source), 3);
    const auto& listed = store.entries.get();
    ASSERT_EQ(listed.size(), 3u);
    // Newest first: row 10, then 2, then 1. Row 10 loses just its category, and the stray byte of
    // row 2 has become U+FFFD. The other nine of the twelve rows are the skipped ones in the log
    // line below.
    EXPECT_EQ(listed[0].text, "t");
    EXPECT_FALSE(listed[0].category);
    EXPECT_EQ(listed[1].text, "ok\xEF\xBF\xBD!");
    EXPECT_EQ(listed[2].text, "обычная");
    EXPECT_EQ(platform_.log().texts(),
              std::vector<std::string>{"HistoryStore: merge skipped 9 unreadable rows of " +
                                       source.string()});
}

}  // namespace
}  // namespace drav
