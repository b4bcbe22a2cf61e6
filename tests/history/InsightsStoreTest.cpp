/*
 * Checks how the insights snapshot is loaded from insights.json, aged, recomputed from the
 * dictation history and saved again. Tests arrange the files first and construct the stores
 * afterwards, because both the history and the snapshot are read at construction. A recompute
 * scans the database, or counts the entries in memory when that is impossible, and its effects are
 * observed through the published values, the log and the bytes on disk. The fake platform supplies
 * the clock, the log and the data directory that all of them share.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/Json.h"
#include "history/HistoryStore.h"
#include "history/InsightsStore.h"
#include "platform/fake/FakePlatform.h"
#include "platform/Files.h"
#include "tests/history/HistoryTestSupport.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/ScopedEnvironment.h"

namespace drav {
namespace {

namespace fs = std::filesystem;
namespace json = platform::json;
using platform::Log;
using test::makeEntry;
using test::secondsBefore;

class InsightsStoreTest : public testing::Test {
protected:
    fs::path dataDir() { return platform_.paths().dataDirectory(); }
    fs::path file() { return dataDir() / "insights.json"; }
    HistoryEntry::Date now() { return platform_.clock().now(); }

    // `count` rows of two words each, a minute apart back from now, every fifth a task.
    void seed(int count) {
        // The database object is local to this helper, so it is gone before a test opens the same
        // file through openHistory().
        HistoryDB db(dataDir() / "history.db");
        db.inTransaction([&] {
            for (int i = 0; i < count; ++i) {
                auto entry = makeEntry("запись " + std::to_string(i), secondsBefore(now(), 60 * i));
                if (i % 5 == 0) entry.category = TextCategory::tasks;
                db.upsert(entry);
            }
        });
    }
    // Tests must hold on to the returned pointer: InsightsStore does not keep the history alive,
    // and without it a recompute does nothing.
    std::shared_ptr<HistoryStore> openHistory() { return std::make_shared<HistoryStore>(); }

    // The date must be valid ISO text, since the parse result is dereferenced unchecked. Fields
    // not set here keep their defaults, and a summary is added only by the tests that need one.
    Insights snapshot(const char* generatedAt) {
        Insights insights;
        insights.generatedAt = *json::parseIsoDate(generatedAt);
        insights.totalWords = 17;
        insights.topWords = {{"встреча", 3}};
        return insights;
    }
    void writeSnapshot(const Insights& insights) {
        test::writeBytes(file(), json::encodePrettySorted(toJson(insights)));
    }

    // Declared before the platform so that the zone is already set when the platform is built. In
    // POSIX notation "MSK-3" lies three hours east of UTC, so 12:00 UTC is 15:00 local time.
    test::ScopedTimeZone zone_{"MSK-3"};
    platform::FakePlatform platform_;
};

TEST_F(InsightsStoreTest, LoadsTheFileAtCreationWhateverItsAge) {
    auto stored = snapshot("2020-05-01T08:00:00Z");
    stored.llmSummary = "Пишешь в основном задачи";
    writeSnapshot(stored);
    auto history = openHistory();
    InsightsStore store(history);
    EXPECT_EQ(store.fileURL(), file());
    EXPECT_EQ(store.insights.get(), stored);
    EXPECT_FALSE(store.isComputing.get());
    EXPECT_TRUE(store.isStale());
}

TEST_F(InsightsStoreTest, AFileThatCannotBeReadOrDecodedMeansNoSnapshotAndStaysAsItIs) {
    const std::string valid = json::encodePrettySorted(toJson(snapshot("2026-01-15T11:00:00Z")));
    // Besides an empty file and plain garbage, this covers JSON without the required keys, a
    // snapshot cut in half, a date given as a number and bytes that are not valid UTF-8.
    const std::string cases[] = {
        "",
        "not json",
        "{}",
        valid.substr(0, valid.size() / 2),
        // Another date coding than ours.
        R"({"generatedAt":790000000,"totalWords":1,"totalMinutes":1,"wordsLastWeek":1,)"
        R"("wordsLastMonth":1,"entriesCount":1,"daysUsed":1,"avgWordsPerMinute":1,)"
        R"("categoryBreakdown":{},"topWords":{},"heatmap":{}})",
        "\xFF\xFE{}",
    };
    auto history = openHistory();
    for (const auto& bytes : cases) {
        SCOPED_TRACE(bytes);
        test::writeBytes(file(), bytes);
        InsightsStore store(history);
        EXPECT_EQ(store.insights.get(), std::nullopt);
        EXPECT_TRUE(store.isStale());
        // A failed load must neither delete nor rewrite the file.
        EXPECT_EQ(test::fileBytes(file()), bytes);
    }
    // The last two cases have no readable file at all: first nothing at the path, then a
    // directory.
    fs::remove(file());
    EXPECT_EQ(InsightsStore(history).insights.get(), std::nullopt);
    fs::create_directory(file());
    EXPECT_EQ(InsightsStore(history).insights.get(), std::nullopt);
}

TEST_F(InsightsStoreTest, ASnapshotIsStaleOnlyPastAnHourOrWhenItClaimsToBeFromTheFuture) {
    writeSnapshot(snapshot("2026-01-15T12:00:00Z"));
    auto history = openHistory();
    InsightsStore store(history);
    const auto generatedAt = store.insights.get()->generatedAt;
    // Ages in seconds. Exactly 3600 is still fresh and 3600.5 is not, so the limit is exclusive
    // and fractions count; -5 puts the clock before the snapshot's own date.
    const std::pair<double, bool> cases[] = {
        {0, false}, {1, false}, {3600, false}, {3600.5, true}, {3601, true}, {-5, true},
    };
    for (const auto& [age, stale] : cases) {
        SCOPED_TRACE(age);
        // The minus sign moves the clock forward: age 3601 sets it to 3601 seconds after
        // generatedAt.
        platform_.clock().setNow(secondsBefore(generatedAt, -age));
        EXPECT_EQ(store.isStale(), stale);
    }
}

TEST_F(InsightsStoreTest, RecomputeCountsEveryStoredDictationNotOnlyTheLoadedPages) {
    // 250 rows are more than the 200 the history loads at first, so a count of 250 can only come
    // from scanning the database.
    seed(250);
    auto history = openHistory();
    ASSERT_EQ(history->entries.get().size(), 200u);
    ASSERT_TRUE(history->hasMore.get());
    InsightsStore store(history);
    EXPECT_EQ(store.insights.get(), std::nullopt);
    store.recompute();
    ASSERT_TRUE(store.insights.get());
    const auto& insights = *store.insights.get();
    EXPECT_EQ(insights.generatedAt, now());
    EXPECT_EQ(insights.entriesCount, 250);
    EXPECT_EQ(insights.totalWords, 500);
    // 250 entries of 2.5 seconds make 625 seconds, about 10.42 minutes. The comparison allows for
    // rounding, as the total may be summed in another order.
    EXPECT_DOUBLE_EQ(insights.totalMinutes, 250 * 2.5 / 60);
    // Every fifth of 250 rows is a task: 50 × 2 words = 100. The other 200 rows have no category
    // and count as "other" with 400 words.
    EXPECT_EQ(insights.categoryBreakdown,
              (std::map<std::string, std::int64_t>{{"tasks", 100}, {"other", 400}}));
    // 250 minutes back from 15:00 local time: all on the same day.
    EXPECT_EQ(insights.daysUsed, 1);
    EXPECT_EQ(insights.heatmap.at("2026-01-15"), 500);
    // The row numbers count as words in the total but never as top words, which are made of
    // letters only.
    EXPECT_EQ(insights.topWords, (std::map<std::string, std::int64_t>{{"запись", 250}}));
    EXPECT_FALSE(store.isStale());

    EXPECT_EQ(test::fileBytes(file()), json::encodePrettySorted(toJson(insights)));
    struct stat info {};
    ASSERT_EQ(::stat(file().c_str(), &info), 0);
    // The mask drops the file type bits; what remains must let the owner alone read and write the
    // dictation figures.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The next start shows the same snapshot.
    EXPECT_EQ(InsightsStore(history).insights.get(), store.insights.get());
}

TEST_F(InsightsStoreTest, AnEmptyHistoryStillGivesASnapshotAndItsFile) {
    auto history = openHistory();
    InsightsStore store(history);
    store.recompute();
    ASSERT_TRUE(store.insights.get());
    EXPECT_EQ(store.insights.get()->entriesCount, 0);
    // The heat map lists its 28 days even when each of them holds zero words.
    EXPECT_EQ(store.insights.get()->heatmap.size(), 28u);
    EXPECT_EQ(insightsFromJson(json::parse(test::fileBytes(file()))), store.insights.get());
}

TEST_F(InsightsStoreTest, WithoutADatabaseTheLoadedEntriesAreCounted) {
    // A real database starts with "SQLite format 3" and a zero byte, so this header makes opening
    // fail and db() stays null.
    test::writeBytes(dataDir() / "history.db", "SQLite format 2\n" + std::string(8000, '\x07'));
    auto history = openHistory();
    ASSERT_EQ(history->db(), nullptr);
    // The entry with empty text is skipped, while the one with only spaces counts as an entry
    // without words: 2 entries, 3 words.
    history->entries = {makeEntry("три слова тут", now()), makeEntry("", now()),
                        makeEntry("  ", now())};
    InsightsStore store(history);
    store.recompute();
    ASSERT_TRUE(store.insights.get());
    EXPECT_EQ(store.insights.get()->entriesCount, 2);
    EXPECT_EQ(store.insights.get()->totalWords, 3);
    EXPECT_TRUE(fs::exists(file()));
}

TEST_F(InsightsStoreTest, AFailingScanIsLoggedAndTheLoadedEntriesAreCountedInstead) {
    seed(250);
    auto history = openHistory();
    // The table is renamed only after the history has loaded its first 200 entries, so the scan
    // fails while the fallback still has something to count. The temporary connection closes at
    // the end of this statement.
    test::RawDatabase(dataDir() / "history.db").exec("ALTER TABLE entries RENAME TO gone;");
    InsightsStore store(history);
    store.recompute();
    // The statement was prepared against the old schema, so the failure shows at the step.
    EXPECT_EQ(platform_.log().texts(),
              std::vector<std::string>{"InsightsStore: history scan failed: "
                                       "execFailed(\"no such table: entries\"); counting the "
                                       "loaded entries"});
    ASSERT_TRUE(store.insights.get());
    // 200 loaded entries of two words each give 400, not the 500 of the full table.
    EXPECT_EQ(store.insights.get()->entriesCount, 200);
    EXPECT_EQ(store.insights.get()->totalWords, 400);
}

TEST_F(InsightsStoreTest, PublishesTheSnapshotWhileComputingThenSavesIt) {
    seed(3);
    auto history = openHistory();
    InsightsStore store(history);
    std::vector<std::string> events;
    const auto computing = store.isComputing.changed.connect(
        [&](bool value) { events.push_back(value ? "computing" : "done"); });
    // Each event records the state at the moment of the announcement: whether computing is still
    // on and whether the file already exists.
    const auto published = store.insights.changed.connect([&](const auto& insights) {
        events.push_back(std::string(insights ? "snapshot" : "none") +
                         (store.isComputing.get() ? " while computing" : "") +
                         (fs::exists(file()) ? " after saving" : ""));
    });
    store.recompute();
    // The snapshot event lacks "after saving", which proves that listeners get the new figures
    // before the file is written.
    EXPECT_EQ(events, (std::vector<std::string>{"computing", "snapshot while computing", "done"}));
    EXPECT_TRUE(fs::exists(file()));
}

TEST_F(InsightsStoreTest, TheSummaryIsCarriedOverUntilTheSnapshotIsCleared) {
    seed(2);
    auto stored = snapshot("2026-01-01T00:00:00Z");
    stored.llmSummary = "Чаще всего диктуешь задачи";
    writeSnapshot(stored);
    auto history = openHistory();
    InsightsStore store(history);
    store.recompute();
    ASSERT_TRUE(store.insights.get());
    // The summary comes from the old snapshot, while the counts beside it are new: two seeded
    // entries instead of the stored figures.
    EXPECT_EQ(store.insights.get()->llmSummary, "Чаще всего диктуешь задачи");
    EXPECT_EQ(store.insights.get()->entriesCount, 2);

    store.clear();
    EXPECT_EQ(store.insights.get(), std::nullopt);
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_TRUE(store.isStale());
    store.clear();  // nothing left to delete: no harm
    EXPECT_FALSE(fs::exists(file()));

    store.recompute();
    ASSERT_TRUE(store.insights.get());
    EXPECT_EQ(store.insights.get()->llmSummary, std::nullopt);
    // An absent summary leaves its key out of the file altogether; it is not written as null.
    EXPECT_EQ(test::fileBytes(file()).find("llmSummary"), std::string::npos);
}

TEST_F(InsightsStoreTest, AGoneHistoryStoreLeavesEverythingAsItWas) {
    const auto stored = snapshot("2026-01-01T00:00:00Z");
    writeSnapshot(stored);
    const auto bytes = test::fileBytes(file());
    auto history = openHistory();
    InsightsStore store(history);
    // Drops the test's only reference after the store was built, so the recompute below finds no
    // history to read.
    history.reset();
    int announcements = 0;
    const auto computing = store.isComputing.changed.connect([&](bool) { ++announcements; });
    const auto published = store.insights.changed.connect([&](const auto&) { ++announcements; });
    store.recompute();
    // Not even isComputing may flicker, so the check for the history has to come before any
    // property is touched.
    EXPECT_EQ(announcements, 0);
    EXPECT_EQ(store.insights.get(), stored);
    EXPECT_EQ(test::fileBytes(file()), bytes);
}

TEST_F(InsightsStoreTest, AFailedSaveIsLoggedAndTheSnapshotStaysInMemory) {
    seed(1);
    fs::create_directory(file());  // the rename over it fails
    auto history = openHistory();
    InsightsStore store(history);
    EXPECT_EQ(platform_.log().texts(),
              std::vector<std::string>{"InsightsStore: cannot read the snapshot: Не удалось "
                                       "прочитать файл «" +
                                       file().string() + "»: это не обычный файл"});
    // Clears the load error so that the checks below see only what saving reports.
    platform_.log().clear();
    store.save();  // without a snapshot: nothing to write, nothing to report
    EXPECT_TRUE(platform_.log().texts().empty());
    store.recompute();
    ASSERT_TRUE(store.insights.get());
    EXPECT_EQ(store.insights.get()->entriesCount, 1);
    // A failed save must still end the computing state, or it would look busy forever.
    EXPECT_FALSE(store.isComputing.get());
    EXPECT_TRUE(platform_.log().containsPrefix(
        Log::Level::error, "InsightsStore: save failed: Не удалось записать файл «"));
    EXPECT_TRUE(fs::is_directory(file()));
}

TEST_F(InsightsStoreTest, APipeADeviceOrAHugeFileAtTheSnapshotIsRefusedUnread) {
    auto history = openHistory();
    for (const auto& hostile : test::hostileFiles()) {
        SCOPED_TRACE(hostile.name);
        // Removes whatever an earlier case left under a name starting with "insights.json", so
        // that each hostile file is created at a free path.
        for (const auto& entry : fs::directory_iterator(dataDir()))
            if (entry.path().filename().string().rfind("insights.json", 0) == 0)
                fs::remove(entry.path());
        hostile.make(file(), platform::maxJsonFileBytes);
        platform_.log().clear();
        // Opening a pipe that has no writer can block, and a device may never reach its end, so
        // the store has to refuse such a path before reading. The ten seconds are a generous bound
        // that also suits slow machines.
        const auto started = std::chrono::steady_clock::now();
        InsightsStore store(history);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
        EXPECT_EQ(store.insights.get(), std::nullopt);
        EXPECT_TRUE(platform_.log().containsPrefix(Log::Level::error,
                                                   "InsightsStore: cannot read the snapshot: "));
    }
}

}  // namespace
}  // namespace drav
