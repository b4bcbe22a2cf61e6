#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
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
        HistoryDB db(source);
        for (const auto& e : {theirShared, withAudio}) db.upsert(e);
        db.upsert(makeEntry("дубликат в нижнем регистре", secondsBefore(now(), 5)));
    }
    {
        // Rows a careless writer left: a lower-case id of a new entry, one repeating an id we
        // hold, times that are no times, an id that is no UUID.
        RawDatabase raw(source);
        raw.exec("UPDATE entries SET id = lower(id) WHERE text = 'дубликат в нижнем регистре';");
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
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM entries WHERE id = upper(id);"), 4);

    EXPECT_EQ(store.mergeFrom(source), 0);  // a second merge brings nothing new
}

TEST_F(HistoryMergeTest, ReadsRowsStillInTheWriteAheadLogOfALiveCopy) {
    const auto source = other_ / "live.db";
    HistoryDB writer(source);
    writer.upsert(makeEntry("в журнале", now()));
    ASSERT_TRUE(fs::exists(other_ / "live.db-wal"));
    HistoryStore store;
    EXPECT_EQ(store.mergeFrom(source), 1);
    EXPECT_EQ(store.entries.get().at(0).text, "в журнале");
}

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
    store.db()->exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON entries WHEN NEW.text = 'boom' "
        "BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
    EXPECT_EQ(mergeFailure(store, source), HistoryMergeError::Kind::failed);
    EXPECT_EQ(store.db()->count(), 0);
}

TEST_F(HistoryMergeTest, APipeNamedAsTheOtherHistoryIsRefusedWithoutWaitingForAWriter) {
    const auto pipe = other_ / "history.db";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    auto reading = std::async(std::launch::async, [&] {
        try {
            HistoryDB::readOtherHistory(pipe);
        } catch (const HistoryMergeError& error) {
            return std::optional(error.kind);
        }
        return std::optional<HistoryMergeError::Kind>();
    });
    const bool finished = reading.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!finished) {
        // Hand the blocked reader an empty stream so the test can end.
        const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
    }
    EXPECT_TRUE(finished) << "still waiting on the pipe";
    EXPECT_EQ(reading.get(), HistoryMergeError::Kind::cannotOpen);
}

}  // namespace
}  // namespace drav
