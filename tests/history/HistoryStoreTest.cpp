/*
 * Checks HistoryStore from the outside: opening, importing, paging, changing, deleting, and what
 * it does when the database fails. Most cases first put rows and files in place through HistoryDB,
 * raw SQL or the legacy JSON file and then open a store, since the import, the purge of old
 * recordings and the first page all run as it opens. Results are compared in the observable list,
 * in rows read back through a separate connection, and on disk. Failed writes are produced with
 * SQLite triggers, and the messages are read from the fake platform's log.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <set>

#include "base/Json.h"
#include "history/HistoryMergeError.h"
#include "history/HistoryStore.h"
#include "platform/Files.h"
#include "platform/fake/FakePlatform.h"
#include "tests/history/HistoryTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

namespace drav {
namespace {

namespace fs = std::filesystem;
using platform::Log;
using test::makeEntry;
using test::RawDatabase;
using test::secondsBefore;

// platform_ supplies the folders, clock and log that a store uses without being handed them. As a
// member it outlives the stores, which are locals of the tests.
class HistoryStoreTest : public testing::Test {
protected:
    fs::path dataDir() { return platform_.paths().dataDirectory(); }
    fs::path audioDir() { return platform_.paths().audioDirectory(); }
    fs::path dbPath() { return dataDir() / "history.db"; }
    HistoryEntry::Date now() { return platform_.clock().now(); }

    // `count` rows, one second apart, the newest a second before now; texts "запись <i>".
    std::vector<HistoryEntry> seed(int count) {
        // i grows with age, so rows[i] is also position i in a fully loaded list; the tests use
        // that to find entries by index.
        std::vector<HistoryEntry> rows;
        HistoryDB db(dbPath());
        // One transaction for all rows: a commit for each would make the case with 10 001 rows
        // slow.
        db.inTransaction([&] {
            for (int i = 0; i < count; ++i) {
                rows.push_back(
                    makeEntry("запись " + std::to_string(i), secondsBefore(now(), i + 1)));
                db.upsert(rows.back());
            }
        });
        return rows;
    }
    // A local HistoryStore named store hides this helper, so tests call it before they declare
    // one.
    void store(const HistoryEntry& entry) { HistoryDB(dbPath()).upsert(entry); }

    fs::path savedAudio(const std::string& name) {
        const auto path = audioDir() / name;
        test::writeBytes(path, "aac");
        return path;
    }
    // A file of the user's outside our audio folder, which nothing may delete.
    fs::path usersFile(const std::string& name) {
        const auto path = outside_.path() / name;
        test::writeBytes(path, "precious");
        return path;
    }

    // Reads through its own connection, so it shows what reached the database and not what the
    // store's list says. The limit of 100000 is far above the cap of 10 000 rows, so one fetch is
    // enough. An absent row gives nullopt; dereference the result only where the row must exist.
    std::optional<HistoryEntry> row(const platform::Uuid& id) {
        HistoryDB db(dbPath());
        for (const auto& e : db.fetch(100000, 0))
            if (e.id == id) return e;
        return std::nullopt;
    }
    long long rowCount() { return HistoryDB(dbPath()).count(); }

    static std::vector<std::string> texts(const std::vector<HistoryEntry>& entries) {
        std::vector<std::string> result;
        for (const auto& e : entries) result.push_back(e.text);
        return result;
    }

    platform::FakePlatform platform_;
    test::TempDir outside_;
};

TEST_F(HistoryStoreTest, FirstStartCreatesTheFolderAndAnEmptyTable) {
    fs::remove_all(dataDir());
    HistoryStore store;
    EXPECT_TRUE(fs::exists(dbPath()));
    ASSERT_NE(store.db(), nullptr);
    EXPECT_EQ(store.db()->count(), 0);
    EXPECT_TRUE(store.entries.get().empty());
    EXPECT_FALSE(store.hasMore.get());
    EXPECT_TRUE(platform_.log().lines().empty());
}

TEST_F(HistoryStoreTest, PagesOf200UntilTheTableEnds) {
    // A full page leaves hasMore set after loadMore: with 400 rows the second page is full, so
    // only the third, empty read turns it off. On opening, exactly 200 rows already give false.
    // The last step of 450 shows that loading past the end changes nothing.
    const struct {
        int rows;
        std::vector<std::pair<std::size_t, bool>> steps;  // after open, then each loadMore
    } cases[] = {
        {450, {{200, true}, {400, true}, {450, false}, {450, false}}},
        {400, {{200, true}, {400, true}, {400, false}}},
        {200, {{200, false}, {200, false}}},
        {0, {{0, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows");
        fs::remove(dbPath());
        const auto rows = seed(c.rows);
        HistoryStore store;
        for (std::size_t step = 0; step < c.steps.size(); ++step) {
            if (step > 0) store.loadMore();
            EXPECT_EQ(store.entries.get().size(), c.steps[step].first) << "step " << step;
            EXPECT_EQ(store.hasMore.get(), c.steps[step].second) << "step " << step;
        }
        for (std::size_t i = 0; i < store.entries.get().size(); ++i)
            ASSERT_EQ(store.entries.get()[i], rows[i]) << i;  // newest first, nothing repeated
    }
}

// Replaces the offset paging, where a listed entry removed by a view or a row that does not
// decode made the next page repeat or skip rows.
TEST_F(HistoryStoreTest, PagesContinueAfterTheLastRowReadWhateverTheListBecame) {
    // The pages read rows 0 to 199, 200 to 399 and 400 to 449. Row 399 will not decode, so the
    // second page ends on a row that never reaches the list: the next page must start after the
    // last row read, not the last one listed.
    const auto rows = seed(450);
    RawDatabase raw(dbPath());
    // Rows without a readable id inside the first page and at the end of the second.
    raw.exec("UPDATE entries SET id = 'bad-' || id WHERE text IN ('запись 50', 'запись 399');");
    HistoryStore store;
    EXPECT_EQ(store.entries.get().size(), 199u);

    // A view drops two listed entries; a new dictation arrives at the front.
    auto list = store.entries.get();
    list.erase(list.begin() + 10, list.begin() + 12);
    store.entries = list;
    const auto fresh = makeEntry("новая", now());
    // A row stored in front moves the later ones down by one, which an offset counted from the top
    // would turn into a repeated row.
    store.add(fresh);

    store.loadMore();
    store.loadMore();
    EXPECT_FALSE(store.hasMore.get());

    // A multiset catches a row listed twice as well as a lost one. 450 rows and the new one, less
    // two unreadable and two dropped, leave 447.
    std::multiset<std::string> listed;
    for (const auto& e : store.entries.get()) listed.insert(e.text);
    std::multiset<std::string> expected{"новая"};
    for (const auto& r : rows) expected.insert(r.text);
    for (const auto* gone : {"запись 50", "запись 399", "запись 10", "запись 11"})
        expected.erase(gone);
    EXPECT_EQ(listed, expected);
}

TEST_F(HistoryStoreTest, AddStoresListsAtTheFrontAndAnnouncesOnce) {
    seed(3);
    HistoryStore store;
    int announcements = 0;
    // Connected after the store has opened, so loading the first page is not counted.
    const auto connection = store.entries.changed.connect([&](const auto&) { ++announcements; });
    auto entry = makeEntry("привет", now());
    entry.costUSD = 0.25;
    entry.appContext = "Kate";
    store.add(entry);
    EXPECT_EQ(announcements, 1);
    ASSERT_EQ(store.entries.get().size(), 4u);
    EXPECT_EQ(store.entries.get().front(), entry);
    EXPECT_EQ(row(entry.id), entry);
}

TEST_F(HistoryStoreTest, The10001stRowGoesWithItsRecordingButNotAUsersFile) {
    // 10 001 seeded rows and the added one make 10 002, two over the cap, so rows 10000 and 9999
    // both go and 9998 is the oldest left. Row 9999 names our own recording, which is deleted with
    // it; row 10000 names a user's file, which stays.
    auto rows = seed(10001);
    const auto ours = savedAudio("tessik-old.m4a");
    const auto theirs = usersFile("notes.txt");
    RawDatabase raw(dbPath());
    raw.exec("UPDATE entries SET audio_path = '" + theirs.string() +
             "' WHERE text = 'запись 10000';");
    raw.exec("UPDATE entries SET audio_path = '" + ours.string() + "' WHERE text = 'запись 9999';");
    HistoryStore store;

    store.add(makeEntry("новая", now()));
    EXPECT_EQ(rowCount(), 10000);
    EXPECT_FALSE(row(rows[10000].id));
    EXPECT_FALSE(row(rows[9999].id));
    EXPECT_TRUE(row(rows[9998].id));
    EXPECT_FALSE(fs::exists(ours));
    EXPECT_EQ(test::fileBytes(theirs), "precious");
    EXPECT_EQ(store.entries.get().size(), 201u);  // the list is never trimmed
}

TEST_F(HistoryStoreTest, LegacyFileIsImportedOnceIntoAnEmptyTable) {
    const auto legacy = [&] { return dataDir() / "history.json"; };
    const auto backup = [&] { return dataDir() / "history.json.bak"; };
    const std::string two =
        R"([{"id":"11111111-1111-4111-8111-111111111111","createdAt":"2025-12-01T10:00:00Z",)"
        R"("durationSec":2,"text":"старая запись","category":"notes"},)"
        R"({"id":"22222222-2222-4222-8222-222222222222","createdAt":"2025-12-02T10:00:00+03:00",)"
        R"("durationSec":1.5,"text":"","errorMessage":"сбой","audioPath":null}])";
    // One unknown category makes the import reject the whole file, whereas a merge keeps such a
    // row and drops only the category.
    const std::string badCategory =
        R"([{"id":"11111111-1111-4111-8111-111111111111","createdAt":"2025-12-01T10:00:00Z",)"
        R"("durationSec":2,"text":"x","category":"poems"}])";
    const struct {
        const char* name;
        std::string file;
        bool tableHasRows;
        std::size_t listed;
        const char* logLine;  // nullptr: nothing logged and the file stays
    } cases[] = {
        {"two entries", two, false, 2,
         "HistoryStore: migrated 2 entries from history.json → SQLite (backup at "
         "history.json.bak)"},
        {"an empty array", "[]", false, 0,
         "HistoryStore: migrated 0 entries from history.json → SQLite (backup at "
         "history.json.bak)"},
        {"a bad category", badCategory, false, 0, nullptr},
        {"malformed", "[{", false, 0, nullptr},
        {"rows already stored", two, true, 1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dbPath());
        fs::remove(backup());
        platform_.log().clear();
        if (c.tableHasRows) seed(1);
        test::writeBytes(legacy(), c.file);
        test::writeBytes(backup(), "an older backup");
        HistoryStore store;
        EXPECT_EQ(store.entries.get().size(), c.listed);
        // A finished import leaves the file's exact bytes under the backup name, replacing an
        // older backup, and removes the original, so the next start finds nothing to import.
        if (c.logLine) {
            EXPECT_EQ(platform_.log().texts(), std::vector<std::string>{c.logLine});
            EXPECT_FALSE(fs::exists(legacy()));
            EXPECT_EQ(test::fileBytes(backup()), c.file);
        } else {
            EXPECT_TRUE(platform_.log().lines().empty());
            EXPECT_EQ(test::fileBytes(legacy()), c.file);
        }
    }
    fs::remove(dbPath());
    test::writeBytes(legacy(), two);
    HistoryStore store;
    ASSERT_EQ(store.entries.get().size(), 2u);
    // Newest first, and 10:00 at +03:00 is 07:00 UTC, so the second entry of the file leads the
    // list.
    EXPECT_EQ(store.entries.get()[0].createdAt,
              *platform::json::parseIsoDate("2025-12-02T07:00:00Z"));
    EXPECT_EQ(store.entries.get()[0].errorMessage, "сбой");
    EXPECT_EQ(store.entries.get()[1].category, TextCategory::notes);
}

// Replaces the import that stored rows one by one and kept the ones before a failure.
TEST_F(HistoryStoreTest, LegacyImportIsAllOrNothingAndTheHistoryStaysUsable) {
    {
        HistoryDB db(dbPath());
        // The trigger is stored in the database file, so it also applies to the connection the
        // store opens later. 'boom' is second in the file: an import in file order has already
        // written 'первая' when it fails, and the count of 0 needs a rollback.
        db.exec(
            "CREATE TRIGGER refuse BEFORE INSERT ON entries WHEN NEW.text = 'boom' "
            "BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
    }
    const std::string file =
        R"([{"id":"11111111-1111-4111-8111-111111111111","createdAt":"2025-12-01T10:00:00Z",)"
        R"("durationSec":2,"text":"первая"},)"
        R"({"id":"22222222-2222-4222-8222-222222222222","createdAt":"2025-12-02T10:00:00Z",)"
        R"("durationSec":2,"text":"boom"}])";
    test::writeBytes(dataDir() / "history.json", file);
    HistoryStore store;
    EXPECT_EQ(
        platform_.log().texts(),
        std::vector<std::string>{"HistoryStore: legacy import failed: execFailed(\"disk full\")"});
    EXPECT_EQ(rowCount(), 0);
    EXPECT_EQ(test::fileBytes(dataDir() / "history.json"), file);
    ASSERT_NE(store.db(), nullptr);
    store.add(makeEntry("после", now()));
    EXPECT_EQ(rowCount(), 1);
}

// The limit is strict: 604800 s is exactly 7 × 86400 and keeps its recording, one second more
// loses it. The five expired rows all lose their path and count in the log line, but a file is
// deleted only if it is a plain one inside the audio folder.
TEST_F(HistoryStoreTest, RecordingsOlderThanSevenDaysArePurgedOnlyInsideTheAudioFolder) {
    const auto theirs = usersFile("interview.m4a");
    fs::create_symlink(usersFile("linked.m4a"), audioDir() / "link.m4a");
    const struct {
        const char* name;
        double age;
        std::string path;
        bool cleared;
        bool fileRemains;
    } cases[] = {
        {"exactly 7 days", 604800, savedAudio("a.m4a").string(), false, true},
        {"a second more", 604801, savedAudio("b.m4a").string(), true, false},
        {"already gone", 700000, (audioDir() / "gone.m4a").string(), true, false},
        {"a user's file", 700000, theirs.string(), true, true},
        {"a link in our folder", 700000, (audioDir() / "link.m4a").string(), true, true},
        {"escaping the folder", 700000, (audioDir() / ".." / "history.db").string(), true, true},
    };
    std::vector<HistoryEntry> entries;
    for (const auto& c : cases) {
        auto entry = makeEntry(c.name, secondsBefore(now(), c.age));
        entry.audioPath = c.path;
        store(entry);
        entries.push_back(entry);
    }
    HistoryStore store;
    EXPECT_EQ(
        platform_.log().texts(),
        std::vector<std::string>{"HistoryStore: cleaned 5 expired retry-audio files (TTL 7 days)"});
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(!row(entries[i].id)->audioPath, cases[i].cleared);
        // symlink_status looks at the link and not at its target, so a deleted link would show.
        EXPECT_EQ(fs::exists(fs::symlink_status(cases[i].path)), cases[i].fileRemains);
    }
    EXPECT_EQ(test::fileBytes(outside_.path() / "linked.m4a"), "precious");
    EXPECT_TRUE(fs::exists(dbPath()));
}

// Replaces the start-up that gave up the whole history when the purge or the first page failed.
TEST_F(HistoryStoreTest, AFailedPurgeOrFirstPageIsLoggedAndTheHistoryStaysOpen) {
    {
        // A table without an id column breaks the purge and the first page, while the word count
        // still finds the columns it needs. One failure must not stop the next step, so both are
        // logged.
        RawDatabase raw(dbPath());
        raw.exec(
            "CREATE TABLE entries (created_at REAL NOT NULL, duration_sec REAL, text TEXT, "
            "audio_path TEXT);");
        raw.exec("INSERT INTO entries VALUES (" + std::to_string(unixSeconds(now()) - 60) +
                 ", 1, 'три слова тут', NULL);");
    }
    HistoryStore store;
    EXPECT_EQ(platform_.log().texts(),
              (std::vector<std::string>{
                  "HistoryStore: purge failed: prepareFailed(\"no such column: id\")",
                  "HistoryStore: first page failed: prepareFailed(\"no such column: id\")"}));
    ASSERT_NE(store.db(), nullptr);
    EXPECT_EQ(store.wordsLastWeek(), 3);
}

TEST_F(HistoryStoreTest, ChangesReachListedEntriesAndTheirRows) {
    auto rows = seed(201);  // the oldest is in the table but not in the list
    HistoryStore store;
    const auto& id = rows[5].id;

    store.updateCategory(id, TextCategory::tasks);
    EXPECT_EQ(store.entries.get()[5].category, TextCategory::tasks);
    EXPECT_EQ(row(id)->category, TextCategory::tasks);
    store.updateCategory(id, std::nullopt);
    EXPECT_FALSE(row(id)->category);

    store.updateError(id, "нет сети");
    EXPECT_EQ(row(id)->errorMessage, "нет сети");
    EXPECT_FALSE(row(id)->audioPath);
    store.updateError(id, "снова нет сети", "/moved/tessik-1.m4a");
    EXPECT_EQ(store.entries.get()[5].audioPath, "/moved/tessik-1.m4a");
    EXPECT_EQ(row(id)->audioPath, "/moved/tessik-1.m4a");
    EXPECT_EQ(row(id)->errorMessage, "снова нет сети");

    store.updateCategory(rows[200].id, TextCategory::code);  // not listed: nothing happens
    EXPECT_FALSE(row(rows[200].id)->category);
    EXPECT_TRUE(platform_.log().lines().empty());
}

TEST_F(HistoryStoreTest, CompleteRetryRewritesTheEntryThenRemovesItsRecording) {
    // Has fields a retry must change and also some it must keep: category and appContext come
    // through unaltered.
    auto failed = makeEntry("", secondsBefore(now(), 50));
    failed.errorMessage = "LLM не ответил";
    failed.category = TextCategory::ideas;
    failed.appContext = "Kate";
    failed.costUSD = 0.1;
    failed.audioPath = savedAudio("tessik-retry.m4a").string();
    auto plain = makeEntry("", secondsBefore(now(), 60));
    plain.errorMessage = "сбой";
    store(failed);
    store(plain);
    const auto bystander = savedAudio("tessik-other.m4a");
    HistoryStore store;

    // The 12 lands in promptTokens, and the nullopt before it clears the old cost of 0.1: a cost
    // not given is reset, not kept.
    store.completeRetry(failed.id, "готовый текст", std::nullopt, 12, std::nullopt);
    auto expected = failed;
    expected.text = "готовый текст";
    expected.errorMessage.reset();
    expected.costUSD.reset();
    expected.promptTokens = 12;
    expected.audioPath.reset();
    EXPECT_EQ(store.entries.get()[0], expected);
    EXPECT_EQ(row(failed.id), expected);
    EXPECT_FALSE(fs::exists(*failed.audioPath));

    // A cost of 0.0 is a value and must be stored as one, distinct from no cost.
    store.completeRetry(plain.id, "тоже", 0.0, std::nullopt, std::nullopt);
    EXPECT_EQ(row(plain.id)->text, "тоже");
    EXPECT_EQ(row(plain.id)->costUSD, 0.0);
    EXPECT_TRUE(fs::exists(bystander));
}

// Replaces the retry that removed the recording before the row was written.
TEST_F(HistoryStoreTest, FailedWritesOfChangesAreLoggedAndARetryKeepsItsRecording) {
    auto failed = makeEntry("", secondsBefore(now(), 50));
    failed.audioPath = savedAudio("tessik-retry.m4a").string();
    failed.errorMessage = "сбой";
    store(failed);
    HistoryStore store;
    // Added after the store has opened, so it hits just the three changes. Reads still work, which
    // lets row() show the old content below.
    store.db()->exec(
        "CREATE TRIGGER refuse BEFORE UPDATE ON entries BEGIN SELECT RAISE(ABORT, 'disk full'); "
        "END;");

    store.completeRetry(failed.id, "текст", std::nullopt, std::nullopt, std::nullopt);
    store.updateCategory(failed.id, TextCategory::docs);
    store.updateError(failed.id, "другая");
    EXPECT_EQ(
        platform_.log().texts(),
        (std::vector<std::string>{"HistoryStore.completeRetry failed: execFailed(\"disk full\")",
                                  "HistoryStore.updateCategory failed: execFailed(\"disk full\")",
                                  "HistoryStore.updateError failed: execFailed(\"disk full\")"}));
    // The row still names the recording, so the file must remain for another retry; it may go only
    // after the row is written.
    EXPECT_TRUE(fs::exists(*failed.audioPath));
    EXPECT_EQ(row(failed.id), failed);
}

TEST_F(HistoryStoreTest, DeleteRemovesRowThenRecordingThenListedEntry) {
    const auto theirs = usersFile("thesis.odt");
    fs::create_symlink(usersFile("linked.odt"), audioDir() / "link.m4a");
    // The row goes and the call returns true in all five cases, whatever happens to the file: a
    // path the store will not delete is no failure. Only the plain file inside the audio folder is
    // removed.
    const struct {
        const char* name;
        std::string path;
        bool removed;
    } cases[] = {
        {"our recording", savedAudio("tessik-1.m4a").string(), true},
        {"a user's file", theirs.string(), false},
        {"a link in our folder", (audioDir() / "link.m4a").string(), false},
        {"escaping the folder", (audioDir() / ".." / "history.db").string(), false},
        {"the folder itself", audioDir().string() + "/", false},
    };
    std::vector<HistoryEntry> entries;
    for (const auto& c : cases) {
        auto entry = makeEntry(c.name, now());
        entry.audioPath = c.path;
        store(entry);
        entries.push_back(entry);
    }
    HistoryStore store;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_TRUE(store.deleteEntry(entries[i].id));
        EXPECT_FALSE(row(entries[i].id));
        EXPECT_EQ(fs::exists(fs::symlink_status(cases[i].path)), !cases[i].removed);
    }
    EXPECT_TRUE(store.entries.get().empty());
    EXPECT_EQ(test::fileBytes(theirs), "precious");
    EXPECT_EQ(test::fileBytes(outside_.path() / "linked.odt"), "precious");
    EXPECT_TRUE(fs::is_directory(audioDir()));
}

// Replaces the delete that took a row stored with a lower-case id off the list but left it in the
// database, so it came back at the next start; a retry of such a row added a second one.
TEST_F(HistoryStoreTest, ARowStoredWithALowerCaseIdIsDeletedAndUpdatedInPlace) {
    auto deleted = makeEntry("удалить", now());
    auto retried = makeEntry("", secondsBefore(now(), 1));
    retried.errorMessage = "сеть";
    store(deleted);
    store(retried);
    // The stored ids now differ in case from what the store writes itself, so matching on the
    // exact text would miss them.
    test::RawDatabase(dbPath()).exec("UPDATE entries SET id = lower(id);");

    {
        HistoryStore store;
        ASSERT_EQ(store.entries.get().size(), 2u);
        EXPECT_TRUE(store.deleteEntry(deleted.id));
        store.completeRetry(retried.id, "распознано", std::nullopt, std::nullopt, std::nullopt);
    }
    HistoryStore reopened;
    EXPECT_EQ(texts(reopened.entries.get()), std::vector<std::string>{"распознано"});
    // One row means that the retry changed the existing row and did not add an upper-case twin.
    EXPECT_EQ(rowCount(), 1);
}

// Replaces the delete that dropped the listed entry and its recording although the row stayed.
TEST_F(HistoryStoreTest, AFailedDeleteKeepsRowRecordingAndListedEntry) {
    auto entry = makeEntry("", now());
    entry.audioPath = savedAudio("tessik-1.m4a").string();
    store(entry);
    HistoryStore store;
    // This stops clearAll too: SQLite empties a table that has triggers row by row, so the trigger
    // fires there as well.
    store.db()->exec(
        "CREATE TRIGGER refuse BEFORE DELETE ON entries BEGIN SELECT RAISE(ABORT, 'locked'); "
        "END;");

    EXPECT_FALSE(store.deleteEntry(entry.id));
    EXPECT_EQ(platform_.log().texts(),
              std::vector<std::string>{"HistoryStore.delete failed: execFailed(\"locked\")"});
    EXPECT_EQ(store.entries.get(), std::vector<HistoryEntry>{entry});
    EXPECT_TRUE(fs::exists(*entry.audioPath));

    EXPECT_FALSE(store.clearAll());
    EXPECT_EQ(store.entries.get(), std::vector<HistoryEntry>{entry});
    EXPECT_TRUE(fs::exists(*entry.audioPath));
    EXPECT_EQ(rowCount(), 1);
    EXPECT_EQ(platform_.log().texts().back(),
              "HistoryStore.clearAll failed: execFailed(\"locked\")");
}

TEST_F(HistoryStoreTest, ClearAllEmptiesTableListAndOurAudioFolderOnly) {
    seed(450);
    // No row names either recording, so both can be found only by going through the folder.
    const auto a = savedAudio("tessik-a.m4a");
    const auto orphan = savedAudio("tessik-orphan.m4a");  // named by no row any more
    // The link, the subfolder and the file outside mark the limits: clearing takes only plain
    // files lying directly in the audio folder.
    fs::create_symlink(usersFile("linked.m4a"), audioDir() / "link.m4a");
    fs::create_directory(audioDir() / "keep");
    const auto theirs = usersFile("mine.m4a");
    RawDatabase(dbPath()).exec("UPDATE entries SET audio_path = '" + theirs.string() +
                               "' WHERE text = 'запись 3';");
    HistoryStore store;
    ASSERT_TRUE(store.hasMore.get());

    EXPECT_TRUE(store.clearAll());
    EXPECT_TRUE(store.entries.get().empty());
    EXPECT_FALSE(store.hasMore.get());
    EXPECT_EQ(rowCount(), 0);
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(orphan));
    EXPECT_TRUE(fs::is_symlink(audioDir() / "link.m4a"));
    EXPECT_TRUE(fs::is_directory(audioDir() / "keep"));
    EXPECT_EQ(test::fileBytes(theirs), "precious");
    EXPECT_EQ(test::fileBytes(outside_.path() / "linked.m4a"), "precious");

    // The paging position from before the clear must bring nothing back, and the store must take
    // new entries without being reopened.
    store.loadMore();
    EXPECT_TRUE(store.entries.get().empty());
    store.add(makeEntry("с чистого листа", now()));
    EXPECT_EQ(store.entries.get().size(), 1u);
}

TEST_F(HistoryStoreTest, ADamagedDatabaseIsLeftAloneAndTheStoreWorksOnTheListOnly) {
    // A SQLite file starts with "SQLite format 3" and a zero byte. This header comes close but
    // does not match, so SQLite rejects the file.
    const std::string damaged = "SQLite format 2\n" + std::string(8000, '\x07');
    test::writeBytes(dbPath(), damaged);
    HistoryStore store;
    EXPECT_EQ(store.db(), nullptr);
    EXPECT_EQ(platform_.log().texts(),
              std::vector<std::string>{
                  "HistoryStore: SQLite init failed: execFailed(\"file is not a database\"). "
                  "История будет недоступна в этой сессии."});

    store.add(makeEntry("потеряется", now()));
    EXPECT_TRUE(store.entries.get().empty());
    EXPECT_EQ(store.wordsLastWeek(), 0);
    store.loadMore();

    auto shown = makeEntry("показана", now());
    // Fills the list by hand, because add drops an entry when there is no database. Changes and
    // deletes then work on the list alone, and deleteEntry returns true although there was no row
    // to remove.
    store.entries = std::vector<HistoryEntry>{shown};
    store.updateCategory(shown.id, TextCategory::docs);
    EXPECT_EQ(store.entries.get()[0].category, TextCategory::docs);
    EXPECT_TRUE(store.deleteEntry(shown.id));
    EXPECT_TRUE(store.entries.get().empty());
    EXPECT_THROW(store.mergeFrom(dbPath()), HistoryMergeError);
    // The damaged file may still hold something worth recovering, so it must not be rewritten or
    // replaced.
    EXPECT_EQ(test::fileBytes(dbPath()), damaged);
}

TEST_F(HistoryStoreTest, TheStatisticsScanSeesEveryStoredRowNotJustTheLoadedPages) {
    auto rows = seed(250);
    // Writing the same id again changes the row in place, so the scan still counts 250. This is
    // the oldest row, beyond the first page of 200: only a scan of the table can find it.
    rows[249].category = TextCategory::tasks;
    store(rows[249]);
    HistoryStore store;
    ASSERT_EQ(store.entries.get().size(), 200u);
    std::size_t seen = 0;
    std::optional<HistoryDB::StatisticsRow> oldest;
    std::string oldestText;
    EXPECT_TRUE(store.forEachStatisticsRow([&](const HistoryDB::StatisticsRow& row) {
        ++seen;
        // Comparing times keeps the check independent of the order of the scan. The text is copied
        // to its own string during the callback, and the later check reads that copy.
        if (!oldest || row.createdAt < oldest->createdAt) {
            oldest = row;
            oldestText = std::string(row.text);
        }
    }));
    EXPECT_EQ(seen, 250u);
    EXPECT_EQ(oldestText, "запись 249");
    EXPECT_EQ(oldest->createdAt, unixSeconds(rows[249].createdAt));
    EXPECT_EQ(oldest->durationSec, 2.5);
    EXPECT_EQ(oldest->category, TextCategory::tasks);
}

TEST_F(HistoryStoreTest, WordsLastWeekGoesBackSevenCalendarDaysAcrossAClockChange) {
    test::ScopedTimeZone berlin("CET-1CEST,M3.5.0,M10.5.0/3");  // Berlin
    // 2026-04-01 12:00 CEST; a week earlier, 2026-03-25 12:00 CET, lies 7 days less the hour
    // the clocks went forward: a fixed 7 × 86400 s would reach back an hour too far.
    platform_.clock().setNow(*platform::json::parseIsoDate("2026-04-01T10:00:00Z"));
    const double week = 7 * 86400;
    // The window is 7 × 86400 − 3600 = 601200 s. The first row is 601100 s old and inside, the
    // second lies exactly on the edge and still counts, the third at 603000 s is out although a
    // fixed week of 604800 s would take it. Two, one and two words give 5; spaces and the newline
    // only separate words.
    store(makeEntry("один два", secondsBefore(now(), week - 3700)));
    store(makeEntry("три", secondsBefore(now(), week - 3600)));
    store(makeEntry("за бортом", secondsBefore(now(), week - 1800)));
    store(makeEntry("  четыре\nпять ", now()));
    HistoryStore store;
    EXPECT_EQ(store.wordsLastWeek(), 5);
}

TEST_F(HistoryStoreTest, APipeADeviceOrAHugeLegacyFileIsRefusedUnreadAndLeftInPlace) {
    const auto legacy = dataDir() / "history.json";
    // No round stores a row, so the table stays empty and each new store turns to the legacy file
    // again.
    for (const auto& hostile : test::hostileFiles()) {
        SCOPED_TRACE(hostile.name);
        fs::remove(legacy);
        fs::remove(legacy.string() + ".pipe");
        hostile.make(legacy, platform::maxJsonFileBytes);
        // Asks for the type without opening the file, so the test itself cannot block on a pipe.
        const auto kind = fs::symlink_status(legacy).type();
        platform_.log().clear();
        const auto started = std::chrono::steady_clock::now();
        HistoryStore store;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
        EXPECT_TRUE(store.entries.get().empty());
        EXPECT_TRUE(platform_.log().containsPrefix(
            Log::Level::error, "HistoryStore: cannot read history.json: Не удалось прочитать"));
        EXPECT_EQ(fs::symlink_status(legacy).type(), kind);
        EXPECT_FALSE(fs::exists(dataDir() / "history.json.bak"));
    }
}

// The user made the data folder read-only: the history cannot be written this session, which is
// said once, and nothing stored before is touched.
TEST_F(HistoryStoreTest, AReadOnlyDataFolderIsSaidOnceAndLosesNothing) {
    const auto kept = seed(3);
    const std::string before = platform::readFile(dbPath());
    ASSERT_EQ(::chmod(dataDir().c_str(), 0555), 0);
    const fs::path root = dataDir().parent_path().parent_path();
    // Giving up root cannot be undone within a process, so it happens in a child. The text it
    // returns is the reason for a failure; empty means success.
    const std::string failure = test::runInChild([&]() -> std::string {
        // Root writes anywhere: the store runs as an ordinary user, as the user it protects would.
        if (::geteuid() == 0) {
            // Ownership is handed over while the process is still root. lchown changes a link
            // itself and not its target, so nothing the tree links to changes owner.
            for (const auto& entry : fs::recursive_directory_iterator(root))
                if (::lchown(entry.path().c_str(), 65534, 65534) != 0) return "cannot chown";
            if (::chown(root.c_str(), 65534, 65534) != 0) return "cannot chown the root";
            // The group goes first: after setuid the process no longer has the right to change it.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) return "cannot become nobody";
        }
        platform_.log().clear();
        HistoryStore store;
        // Two adds, so a message for each failed write would make more than one line.
        store.add(makeEntry("новая", now()));
        store.add(makeEntry("ещё одна", now()));
        struct stat info {};
        // The child's user owns the folder and could add the write bit itself; the mode must still
        // be exactly 0555.
        if (::stat(dataDir().c_str(), &info) != 0 || (info.st_mode & 07777) != 0555)
            return "the folder was given write access";
        const auto errors = platform_.log().lines();
        if (errors.size() != 1) return "said " + std::to_string(errors.size()) + " times";
        const std::string& line = errors[0].text;
        if (!line.starts_with("HistoryStore: SQLite init failed: ") ||
            !line.ends_with(". История будет недоступна в этой сессии."))
            return "said as: " + line;
        return "";
    });
    // EXPECT does not end the test, so the folder's mode is restored below even after a failure.
    EXPECT_EQ(failure, "");
    ASSERT_EQ(::chmod(dataDir().c_str(), 0700), 0);
    EXPECT_EQ(platform::readFile(dbPath()), before);
    // Opened with write access again: the three old rows are there and the two added in the child
    // are not.
    HistoryStore store;
    EXPECT_EQ(texts(store.entries.get()), texts(kept));
}

}  // namespace
}  // namespace drav
