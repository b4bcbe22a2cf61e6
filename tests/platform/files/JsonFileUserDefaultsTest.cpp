/*
 * Drives JsonFileUserDefaults against real files in temporary folders and checks the values a
 * store reads back, the names left in the folder and the lines logged. The usual path is to change
 * values through one store, let flush() or the end of its scope put them on disk, and open a
 * second store on the same path, because the first would answer from memory. Damaged files,
 * unreadable paths and a killed process are made for real; slow and failing disks are played by an
 * instrumented writer. An empty log counts as a result too: loading found nothing to complain
 * about.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <regex>
#include <thread>

#include "platform/Files.h"
#include "platform/fake/FakeLog.h"
#include "platform/files/JsonFileUserDefaults.h"
#include "tests/support/InstrumentedFileWriter.h"
#include "tests/support/TempDir.h"

namespace drav::platform {
namespace {

namespace fs = std::filesystem;
using Value = UserDefaults::Value;
using Level = Log::Level;

// Binary mode keeps the bytes as given, and the temporary stream closes at the end of the
// statement, so the text is in the file before a store opens it. An existing file is replaced.
void put(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

using test::namesIn;

// Set-aside copies carry the UTC time they were made: "{time}" stands for it.
std::vector<std::string> withoutTimes(std::vector<std::string> texts) {
    // Static, so the pattern is compiled once. A stamp of another form is not replaced, and the
    // comparison with "{time}" then fails.
    static const std::regex stamp("corrupt-[0-9]{8}T[0-9]{6}\\.[0-9]{6}Z");
    for (auto& text : texts) text = std::regex_replace(text, stamp, "corrupt-{time}");
    return texts;
}

// rfind(prefix, 0) can match only at the start of the name. A directory iterator promises no
// order, hence the sort; for names ending in a time stamp this is also the order in which they
// were made, which the test of the newest five copies relies on.
std::vector<fs::path> filesStartingWith(const fs::path& folder, const std::string& prefix) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
}

TEST(JsonFileUserDefaults, EveryValueComesBackWithItsTypeInAPrivateFile) {
    test::TempDir dir;
    FakeLog log;
    const auto file = dir / "defaults.json";
    UserDefaults::Data allBytes;
    for (int i = 0; i < 256; ++i) allBytes.push_back(static_cast<std::uint8_t>(i));
    // Each value could lose something on its way through text. 1.0 must not return as the integer
    // 1, 0.1 + 0.2 needs 17 significant digits, and the nanosecond date is above 2^53, so a detour
    // through double would change its last digits. The bytes FB and FF EF are "+w==" and "/+8=" in
    // base64, which covers the two characters that differ between base64 alphabets.
    const std::pair<std::string, Value> values[] = {
        {"string", {std::string("sk-or-v1/ключ \"quoted\"\n")}},
        {"empty string", {std::string()}},
        {"true", {true}},
        {"integer max", {std::numeric_limits<std::int64_t>::max()}},
        {"integer min", {std::numeric_limits<std::int64_t>::min()}},
        {"whole double", {1.0}},
        {"small double", {1e-05}},
        {"sum", {0.1 + 0.2}},
        {"infinity", {std::numeric_limits<double>::infinity()}},
        {"minus infinity", {-std::numeric_limits<double>::infinity()}},
        {"date", {UserDefaults::Date(std::chrono::nanoseconds(1733999999123456789))}},
        {"date before 1970", {UserDefaults::Date(std::chrono::seconds(-978307200))}},
        {"all bytes", {allBytes}},
        {"one byte", {UserDefaults::Data{0xfb}}},
        {"two bytes", {UserDefaults::Data{0xff, 0xef}}},
        {"no bytes", {UserDefaults::Data{}}},
        {"strings", {UserDefaults::Array{{std::string("ai")}, {std::string("docs")}}}},
        {"nested", {UserDefaults::Array{{UserDefaults::Array{}}, {std::int64_t{3}}, {2.5}}}},
    };
    {
        JsonFileUserDefaults defaults(file, log);
        for (const auto& [key, value] : values) defaults.setObject(key, value);
        // NaN is unequal to itself, so it can't stand in the table, whose values are compared with
        // EXPECT_EQ. It is checked with isnan and is the extra one in the key count.
        defaults.setDouble("not a number", std::nan(""));
    }
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    JsonFileUserDefaults reloaded(file, log);
    for (const auto& [key, value] : values) {
        SCOPED_TRACE(key);
        EXPECT_EQ(reloaded.object(key), value);
    }
    EXPECT_TRUE(std::isnan(*reloaded.doubleValue("not a number")));
    EXPECT_EQ(reloaded.keys().size(), std::size(values) + 1);
    EXPECT_TRUE(log.lines().empty());
}

TEST(JsonFileUserDefaults, TextThatIsNotUtf8IsRepairedInsteadOfLosingTheFile) {
    test::TempDir dir;
    FakeLog log;
    {
        JsonFileUserDefaults defaults(dir / "defaults.json", log);
        defaults.setString("name", "ok \xff end");
        defaults.setString("token", "kept");
    }
    JsonFileUserDefaults reloaded(dir / "defaults.json", log);
    // EF BF BD is U+FFFD in UTF-8: one bad byte became one mark. The mending is done before the
    // text reaches disk, since a raw FF in the file would cost the key and log a line on loading.
    EXPECT_EQ(*reloaded.stringValue("name"), "ok \xEF\xBF\xBD end");
    EXPECT_EQ(*reloaded.stringValue("token"), "kept");
    EXPECT_TRUE(log.lines().empty());
}

TEST(JsonFileUserDefaults, UnusableGenerationsAreKeptAsideAndThePreviousOneIsUsed) {
    const std::string good = R"({"tessik_access_token": "from-backup", "total_requests": 3})";
    // These 35 bytes lack the closing quote and brace, so parsing fails one past the end, at byte
    // 36, as the expected messages say; the lone "{" further down fails at byte 2 in the same way.
    // The value contains "secret" so that the loop below can notice file contents leaking into the
    // log.
    const std::string damaged = R"({"tessik_access_token": "secret-tok)";
    const std::optional<std::string> none;
    // In a row, nullopt means that the file does not exist, while "" makes an empty one. Where no
    // generation is usable, no defaults.json is expected: opening a store with nothing to recover
    // writes nothing.
    const struct {
        const char* name;
        std::optional<std::string> current, backup;
        std::optional<std::string> expectedToken;
        std::vector<std::string> expectedFiles;
        std::vector<std::string> expectedErrors;
    } cases[] = {
        {"empty file",
         "",
         good,
         "from-backup",
         {"defaults.json", "defaults.json.bak", "defaults.json.corrupt-{time}"},
         {"UserDefaults: {dir}/defaults.json is unusable (the file is empty); kept as "
          "{dir}/defaults.json.corrupt-{time}",
          "UserDefaults: using the previous generation {dir}/defaults.json.bak"}},
        {"cut short",
         damaged,
         good,
         "from-backup",
         {"defaults.json", "defaults.json.bak", "defaults.json.corrupt-{time}"},
         {"UserDefaults: {dir}/defaults.json is unusable (Не удалось разобрать JSON: ошибка в "
          "байте 36); kept as "
          "{dir}/defaults.json.corrupt-{time}",
          "UserDefaults: using the previous generation {dir}/defaults.json.bak"}},
        {"not an object",
         "[1, 2]",
         good,
         "from-backup",
         {"defaults.json", "defaults.json.bak", "defaults.json.corrupt-{time}"},
         {"UserDefaults: {dir}/defaults.json is unusable (not a JSON object); kept as "
          "{dir}/defaults.json.corrupt-{time}",
          "UserDefaults: using the previous generation {dir}/defaults.json.bak"}},
        {"nested too deep",
         std::string(100000, '['),
         good,
         "from-backup",
         {"defaults.json", "defaults.json.bak", "defaults.json.corrupt-{time}"},
         {"UserDefaults: {dir}/defaults.json is unusable (Не удалось разобрать JSON: слишком "
          "глубокая вложенность); kept as {dir}/defaults.json.corrupt-{time}",
          "UserDefaults: using the previous generation {dir}/defaults.json.bak"}},
        {"missing file, backup left",
         none,
         good,
         "from-backup",
         {"defaults.json", "defaults.json.bak"},
         {"UserDefaults: using the previous generation {dir}/defaults.json.bak"}},
        {"both damaged",
         damaged,
         "{",
         std::nullopt,
         {"defaults.json.bak.corrupt-{time}", "defaults.json.corrupt-{time}"},
         {"UserDefaults: {dir}/defaults.json is unusable (Не удалось разобрать JSON: ошибка в "
          "байте 36); kept as "
          "{dir}/defaults.json.corrupt-{time}",
          "UserDefaults: {dir}/defaults.json.bak is unusable (Не удалось разобрать JSON: ошибка в "
          "байте 2); kept as "
          "{dir}/defaults.json.bak.corrupt-{time}"}},
        {"damaged backup is not read",
         good,
         damaged,
         "from-backup",
         {"defaults.json", "defaults.json.bak"},
         {}},
        {"fresh start", none, none, std::nullopt, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        FakeLog log;
        if (c.current) put(dir / "defaults.json", *c.current);
        if (c.backup) put(dir / "defaults.json.bak", *c.backup);

        JsonFileUserDefaults defaults(dir / "defaults.json", log);
        EXPECT_EQ(defaults.stringValue("tessik_access_token").optional(), c.expectedToken);
        // No flush() comes before this listing. Where the current file was set aside or missing, a
        // defaults.json in the list shows that opening the store already put the recovered values
        // back.
        EXPECT_EQ(withoutTimes(namesIn(dir.path())), c.expectedFiles);
        std::vector<std::string> expectedErrors;
        for (auto line : c.expectedErrors) {
            // Replaces each "{dir}", 5 characters long, by the real folder. The search begins
            // again at the front of the line, which ends because the folder's path doesn't contain
            // "{dir}" itself.
            for (auto at = line.find("{dir}"); at != std::string::npos; at = line.find("{dir}"))
                line.replace(at, 5, dir.path().string());
            expectedErrors.push_back(line);
        }
        EXPECT_EQ(withoutTimes(log.texts()), expectedErrors);
        for (const auto& line : log.texts()) EXPECT_EQ(line.find("secret"), std::string::npos);
        // The prefix leaves out "defaults.json.bak.corrupt-...", so just the copies of the current
        // file are compared with its text. A copy must hold the damaged bytes unchanged, as they
        // may be all that is left of the values.
        if (c.current) {
            for (const auto& aside : filesStartingWith(dir.path(), "defaults.json.corrupt"))
                EXPECT_EQ(readFile(aside), *c.current);
        }

        // What was recovered is on disk again: a second start reads it without complaint.
        log.clear();
        JsonFileUserDefaults again(dir / "defaults.json", log);
        EXPECT_EQ(again.stringValue("tessik_access_token").optional(), c.expectedToken);
        EXPECT_TRUE(log.lines().empty());
    }
}

TEST(JsonFileUserDefaults, TheBackupHoldsThePreviousGeneration) {
    test::TempDir dir;
    FakeLog log;
    JsonFileUserDefaults defaults(dir / "defaults.json", log);
    // The flush in each turn makes three generations; without it the three changes could gather
    // into one write. After the last turn the file holds 3 and the backup 2.
    for (std::int64_t count = 1; count <= 3; ++count) {
        defaults.setInteger("total_requests", count);
        defaults.flush();
    }
    // The backup is opened as a store of its own. It is only read, so the listing that follows
    // finds no backup of the backup.
    EXPECT_EQ(
        JsonFileUserDefaults(dir / "defaults.json.bak", log).convertedInteger("total_requests"), 2);
    EXPECT_EQ(namesIn(dir.path()),
              (std::vector<std::string>{"defaults.json", "defaults.json.bak"}));
}

TEST(JsonFileUserDefaults, AFailedSaveKeepsTheValueAndTheNextSaveWritesIt) {
    test::TempDir dir;
    FakeLog log;
    // This folder is not created yet, so saving fails until create_directory() below.
    const auto folder = dir / "config";
    JsonFileUserDefaults defaults(folder / "defaults.json", log);
    defaults.setString("tessik_access_token", "token-1");
    EXPECT_EQ(*defaults.stringValue("tessik_access_token"), "token-1");
    defaults.flush();
    EXPECT_TRUE(log.containsPrefix(Level::error,
                                   "UserDefaults: cannot save: Не удалось записать "
                                   "файл «" +
                                       (folder / "defaults.json").string()));
    EXPECT_EQ(log.texts()[0].find("token-1"), std::string::npos);
    defaults.setInteger("total_requests", 1);
    defaults.flush();
    // The second flush() fails for the same reason as the first, yet the log still has one line: a
    // lasting fault is reported once, not at each attempt.
    EXPECT_EQ(log.texts().size(), 1u) << "each failed write said again";

    fs::create_directory(folder);
    // The new change brings about another save, and that save carries the whole set of values,
    // including the token whose own save failed.
    defaults.setBool("use_fn_hotkey", false);
    defaults.flush();
    JsonFileUserDefaults reloaded(folder / "defaults.json", log);
    EXPECT_EQ(*reloaded.stringValue("tessik_access_token"), "token-1");
    EXPECT_EQ(*reloaded.boolValue("use_fn_hotkey"), false);
}

TEST(JsonFileUserDefaults, ALeftoverTempFileFromACrashIsIgnored) {
    test::TempDir dir;
    FakeLog log;
    // The temporary store ends with this statement and writes 7 as it goes, so the file is
    // complete before the leftover is put beside it.
    JsonFileUserDefaults(dir / "defaults.json", log).setInteger("total_requests", 7);
    // The leftover says 8 and is cut short: reading it would show as a wrong number or as a logged
    // line.
    put(dir / ".defaults.json.tmp-AbC123", R"({"total_requests": 8, "tessik_acc)");

    JsonFileUserDefaults reloaded(dir / "defaults.json", log);
    EXPECT_EQ(*reloaded.integerValue("total_requests"), 7);
    EXPECT_TRUE(log.lines().empty());
}

// A writer killed at an arbitrary moment, also between writing the temp file and renaming it,
// leaves a file that loads cleanly and holds at least every value whose flush had returned.
TEST(JsonFileUserDefaults, AWriterKilledMidWriteLeavesReadableDefaults) {
    for (int round = 0; round < 16; ++round) {
        // Kills after 1, 2, 3 or 4 acknowledged writes in turn (round 0 gives 1, round 3 gives 4,
        // round 4 gives 1 again), so that the signal meets the writer at different points.
        const std::int64_t acknowledgedBeforeKill = 1 + round % 4;
        SCOPED_TRACE(round);
        test::TempDir dir;
        const auto file = dir / "defaults.json";
        int acks[2];
        ASSERT_EQ(::pipe(acks), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child never leaves this block: it ends by SIGKILL or _exit. Were it to fall through,
        // it would run the rest of the test a second time and remove the folder the parent still
        // needs.
        if (child == 0) {
            ::close(acks[0]);
            FakeLog childLog;
            JsonFileUserDefaults defaults(file, childLog);
            for (std::int64_t counter = 1;; ++counter) {
                // The length changes with the counter, from 4097 to 8191 characters, so
                // neighbouring generations have different sizes and a mixture of two would not
                // parse as one.
                defaults.setString("payload", std::string(4096 + counter % 4096, 'p'));
                defaults.setInteger("counter", counter);
                defaults.flush();
                // Sent only after flush() has returned, so each number in the pipe stands for a
                // counter that must be on disk. _exit skips the destructors, which belong to the
                // parent's copy of the test as well.
                if (::write(acks[1], &counter, sizeof counter) != sizeof counter) ::_exit(1);
            }
        }
        ::close(acks[1]);
        // The parent has closed its own write end by now. If the child dies early, read()
        // therefore reports end of file and the assertion fails, instead of waiting for ever.
        std::int64_t acknowledged = 0;
        while (acknowledged < acknowledgedBeforeKill)
            ASSERT_EQ(::read(acks[0], &acknowledged, sizeof acknowledged), sizeof acknowledged);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ::close(acks[0]);

        FakeLog log;
        JsonFileUserDefaults defaults(file, log);
        // At least, not equal: between the last number read here and the signal the child may have
        // finished further writes. After reading 2, for instance, finding 3 or 4 on disk is fine,
        // but finding 1 is a lost value.
        EXPECT_GE(*defaults.integerValue("counter"), acknowledged);
        EXPECT_TRUE(defaults.stringValue("payload"));
        EXPECT_TRUE(log.lines().empty());
        EXPECT_TRUE(filesStartingWith(dir.path(), "defaults.json.corrupt").empty());
    }
}

// Pairs the gathering time with a writer that counts, holds or fails writes. The test keeps its
// own pointer to the disk and can still ask for the counts when the store is gone.
JsonFileUserDefaults::Writing writingThrough(
    const std::shared_ptr<test::InstrumentedFileWriter>& disk,
    std::chrono::milliseconds gatherFor) {
    return {gatherFor, disk->writeFile()};
}

// Too long to run out during a test: a write seen with this gathering time was brought about by
// flush() or by the end of the store.
constexpr auto anHour = std::chrono::hours(1);

// Setters never write: the changes of one moment become one write, on the store's own thread.
TEST(JsonFileUserDefaults, ChangesOfOneMomentMakeOneWriteOffTheCallersThread) {
    test::TempDir dir;
    FakeLog log;
    const auto file = dir / "defaults.json";
    auto disk = test::InstrumentedFileWriter::create();
    {
        JsonFileUserDefaults defaults(file, log, writingThrough(disk, anHour));
        defaults.setDate("last_request_at", UserDefaults::Date(std::chrono::seconds(1)));
        defaults.setDouble("total_spent_usd", 0.5);
        defaults.setInteger("total_requests", 1);
        defaults.setDate("last_request_at", UserDefaults::Date(std::chrono::seconds(2)));
        defaults.setDouble("monthly_spent.2026-12", 0.5);
        defaults.remove("absent key");
        // Five changes and one removal so far, and no write has begun. A setter that wrote by
        // itself would show here, whichever thread did the work.
        EXPECT_EQ(disk->started(), 0);
        EXPECT_FALSE(fs::exists(file));

        defaults.flush();
        EXPECT_EQ(disk->finished(), 1);
        EXPECT_EQ(disk->threads().count(std::this_thread::get_id()), 0u);
        // Four keys from five setter calls, because last_request_at was set twice. The file is
        // read by a separate store, so the count comes from disk and not from memory.
        EXPECT_EQ(JsonFileUserDefaults(file, log).keys().size(), 4u);

        defaults.flush();
        EXPECT_EQ(disk->started(), 1) << "nothing pending, nothing written";
        // Left without a flush() on purpose: only the end of the scope can bring this value to
        // disk, which makes the second write counted below.
        defaults.setInteger("total_requests", 2);
    }
    EXPECT_EQ(disk->finished(), 2) << "the store's end writes what is pending";
    EXPECT_EQ(*JsonFileUserDefaults(file, log).integerValue("total_requests"), 2);
    EXPECT_TRUE(log.lines().empty());
}

// While a write hangs on a slow disk, setters and readers carry on, and what they changed
// meanwhile goes to disk in the write after it.
TEST(JsonFileUserDefaults, ASlowDiskHoldsUpNeitherSettersNorReaders) {
    test::TempDir dir;
    FakeLog log;
    const auto file = dir / "defaults.json";
    auto disk = test::InstrumentedFileWriter::create();
    // Held until released, a minute at most: a setter or reader that waited for the write would
    // find it finished.
    disk->hold(std::chrono::minutes(1));
    // With no gathering time the first change starts a write by itself. A flush() could not be
    // used for that here, as it would wait for the held write.
    JsonFileUserDefaults defaults(file, log, writingThrough(disk, std::chrono::milliseconds(0)));
    defaults.setInteger("total_requests", 1);
    // From here on the write is known to be hanging. Without this wait the next setters might run
    // before it began, and their values would simply join it.
    ASSERT_TRUE(disk->waitUntilStarted(1));

    defaults.setInteger("total_requests", 2);
    defaults.setString("openrouter_api_key", "sk-new");
    EXPECT_EQ(*defaults.integerValue("total_requests"), 2);
    EXPECT_EQ(defaults.keys().size(), 2u);
    // Checked after the setters and the readers: the write is still unfinished, so none of them
    // waited for it.
    EXPECT_EQ(disk->finished(), 0);

    disk->release();
    // The held write began when total_requests was 1 and the key was not set. flush() therefore
    // has to see a later write through, the one carrying 2 and "sk-new", before the file is read
    // again.
    defaults.flush();
    JsonFileUserDefaults reloaded(file, log);
    EXPECT_EQ(*reloaded.integerValue("total_requests"), 2);
    EXPECT_EQ(*reloaded.stringValue("openrouter_api_key"), "sk-new");
}

// A write that fails keeps the values in memory; with no later change the store's end tries once
// more, so they are not lost.
TEST(JsonFileUserDefaults, AFailedWriteIsTriedAgainWhenTheStoreGoesAway) {
    test::TempDir dir;
    FakeLog log;
    const auto file = dir / "defaults.json";
    auto disk = test::InstrumentedFileWriter::create();
    // Only the first write fails, so the attempt at the store's end can succeed.
    disk->failNext(1);
    {
        JsonFileUserDefaults defaults(file, log, writingThrough(disk, anHour));
        defaults.setString("tessik_access_token", "token-1");
        defaults.flush();
        EXPECT_TRUE(log.containsPrefix(Level::error, "UserDefaults: cannot save: "));
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(*defaults.stringValue("tessik_access_token"), "token-1");
    }
    // Two attempts in all: the failed one from flush() and one from the end of the scope. The hour
    // of gathering rules out a retry by timer in between.
    EXPECT_EQ(disk->started(), 2);
    EXPECT_EQ(*JsonFileUserDefaults(file, log).stringValue("tessik_access_token"), "token-1");
}

TEST(JsonFileUserDefaults, ConcurrentWritersLoseNothing) {
    test::TempDir dir;
    FakeLog log;
    {
        JsonFileUserDefaults defaults(dir / "defaults.json", log);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&defaults, t] {
                // Each thread has its own 20 keys, 80 in total. Reading a value and setting it
                // again are two separate calls, so with shared keys two threads could both read 0
                // and one addition would be lost, through no fault of the store. Here each key
                // goes from absent, read as 0, to 0.5 once.
                for (int i = 0; i < 20; ++i) {
                    const auto key = "monthly_spent." + std::to_string(t) + "-" + std::to_string(i);
                    defaults.setDouble(key, defaults.convertedDouble(key) + 0.5);
                    (void)defaults.keys();
                }
            });
        }
        // The threads hold a reference to the store, so they must be finished before the scope
        // ends it.
        for (auto& thread : threads) thread.join();
    }
    JsonFileUserDefaults reloaded(dir / "defaults.json", log);
    EXPECT_EQ(reloaded.keys().size(), 80u);
    EXPECT_EQ(*reloaded.doubleValue("monthly_spent.3-19"), 0.5);
    EXPECT_TRUE(log.lines().empty());
}

// Each member holds a value of a shape we never write; only its key is lost, the rest loads, the
// file stays as it is until a setter runs, and then the member goes back to disk unchanged.
TEST(JsonFileUserDefaults, OneUnreadableValueCostsOnlyItsKey) {
    const struct {
        const char* name;
        std::string key;  // as written between the quotes
        std::string value;
    } cases[] = {
        {"null", "bad", "null"},
        {"nested object", "bad", R"({"x": {"y": 1}})"},
        {"array with a null", "bad", R"(["ai", null, "docs"])"},
        {"array with an object", "bad", R"(["ai", {"x": 1}])"},
        {"integer beyond 64 bits", "bad", "123456789012345678901234"},
        {"negative integer beyond 64 bits", "bad", "-99999999999999999999"},
        {"unsigned 64-bit integer", "bad", "18446744073709551615"},
        {"integer beyond 64 bits in an array", "bad", "[1, 99999999999999999999]"},
        {"number beyond a double", "bad", "1e999"},
        {"data that is no base64", "bad", R"({"data": "***"})"},
        {"data that is no text", "bad", R"({"data": 12})"},
        {"date as text", "bad", R"({"date": "yesterday"})"},
        {"date with a fraction", "bad", R"({"date": 1.5})"},
        {"date beyond 64 bits", "bad", R"({"date": 99999999999999999999})"},
        {"unknown double word", "bad", R"({"double": "huge"})"},
        {"invalid UTF-8 in a value", "bad", "\"ok \xff end\""},
        {"invalid UTF-8 in a key", "bad\xff", "\"value\""},
        {"a bare word", "bad", "tru"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        FakeLog log;
        const auto file = dir / "defaults.json";
        // The spacing matters: after the rewrite the test looks for this exact piece of text, such
        // as "bad" : 1e999 with its quotes. The store has to put the value back character by
        // character and lay out members in the same way.
        const std::string member = "\"" + c.key + "\" : " + c.value;
        const std::string text =
            "{\n  \"a_token\" : \"secret-token\",\n  " + member + ",\n  \"z_count\" : 7\n}\n";
        put(file, text);
        {
            JsonFileUserDefaults defaults(file, log);
            EXPECT_EQ(*defaults.stringValue("a_token"), "secret-token");
            EXPECT_EQ(*defaults.integerValue("z_count"), 7);
            // To a caller the bad key looks absent, both here and in keys(); just the log line
            // names it.
            EXPECT_FALSE(defaults.object(c.key));
            EXPECT_EQ(defaults.keys(), (std::vector<std::string>{"a_token", "z_count"}));
            ASSERT_EQ(log.lines().size(), 1u);
            EXPECT_EQ(log.lines()[0].level, Level::error);
            EXPECT_NE(log.texts()[0].find("\"" + c.key + "\""), std::string::npos);
            EXPECT_EQ(log.texts()[0].find("secret"), std::string::npos);
            // Opening alone must leave the bytes as they are and make neither a backup nor a
            // set-aside copy: one bad value does not make the file unusable.
            EXPECT_EQ(readFile(file), text);
            EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"defaults.json"});

            // Changes a neighbour, not the bad key, so the end of the scope rewrites the file and
            // has to carry the unreadable member along.
            defaults.setInteger("z_count", 8);
        }
        EXPECT_NE(readFile(file).find(member), std::string::npos);
        log.clear();
        JsonFileUserDefaults reloaded(file, log);
        EXPECT_EQ(*reloaded.stringValue("a_token"), "secret-token");
        EXPECT_EQ(*reloaded.integerValue("z_count"), 8);
        EXPECT_FALSE(reloaded.object(c.key));
        // One line again: the member is still in the file and still unreadable, so each new store
        // reports it.
        EXPECT_EQ(log.lines().size(), 1u);
    }
}

TEST(JsonFileUserDefaults, ASetterReplacesTheUnreadableValueOfItsKey) {
    test::TempDir dir;
    FakeLog log;
    const auto file = dir / "defaults.json";
    put(file, R"({"total_requests": null, "pipeline_preset": [1, null]})");
    {
        JsonFileUserDefaults defaults(file, log);
        // Setting and removing must both drop the kept text of the old value. Otherwise the null
        // would return to the file next to the new number, or the removed key would come back.
        defaults.setInteger("total_requests", 3);
        defaults.remove("pipeline_preset");
    }
    // The first store has reported its unreadable values; clearing leaves only what the reload has
    // to say.
    log.clear();
    JsonFileUserDefaults reloaded(file, log);
    EXPECT_EQ(*reloaded.integerValue("total_requests"), 3);
    EXPECT_EQ(reloaded.keys(), std::vector<std::string>{"total_requests"});
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(readFile(file).find("null"), std::string::npos);
}

// A defaults file exactly as the previous build wrote it.
TEST(JsonFileUserDefaults, AFileWrittenByThePreviousBuildLoads) {
    test::TempDir dir;
    FakeLog log;
    const auto file = dir / "defaults.json";
    // Works on a copy, as the store rewrites its file and the fixture must stay as it is for the
    // next run.
    fs::copy_file(fs::path(DRAV_FIXTURES_DIR) / "defaults-written-by-the-previous-build.json",
                  file);
    // Runs twice, on the file as copied and again after this code has had it open and changed it,
    // so a value that loads but is written back differently is found too.
    const auto check = [](const JsonFileUserDefaults& defaults) {
        EXPECT_EQ(*defaults.stringValue("openrouter_api_key"), "sk-or-v1-fixture/key");
        EXPECT_EQ(*defaults.stringValue("tessik_access_token"), "token-fixture");
        EXPECT_EQ(*defaults.boolValue("use_fn_hotkey"), true);
        EXPECT_EQ(*defaults.integerValue("total_requests"), 42);
        EXPECT_EQ(*defaults.doubleValue("total_spent_usd"), 1.25);
        EXPECT_EQ(*defaults.doubleValue("monthly_spent.2026-12"), 0.5);
        // The value under this key is infinity, which EXPECT_EQ can compare.
        EXPECT_EQ(*defaults.doubleValue("not_a_number"), std::numeric_limits<double>::infinity());
        EXPECT_EQ(*defaults.dateValue("last_request_at"),
                  UserDefaults::Date(std::chrono::nanoseconds(1733999999123456789)));
        EXPECT_EQ(*defaults.dataValue("blob"), (UserDefaults::Data{0, 1, 0xfe, 0xff}));
        EXPECT_EQ(*defaults.stringArrayValue("use_cases"),
                  (std::vector<std::string>{"ai", "docs/notes"}));
        EXPECT_EQ(*defaults.stringValue("pipeline_preset"), "cloud");
        // One for each of the eleven values checked above, so a key that appears from nowhere is
        // noticed as well.
        EXPECT_EQ(defaults.keys().size(), 11u);
    };
    {
        JsonFileUserDefaults defaults(file, log);
        check(defaults);
        // Sets the value the key already has, so that check() can expect the same of the reloaded
        // store.
        defaults.setString("pipeline_preset", "cloud");
    }
    JsonFileUserDefaults reloaded(file, log);
    check(reloaded);
    EXPECT_TRUE(log.lines().empty());
}

// Whatever stands at the path and cannot be read (the sign-in token may be in it) is left alone:
// the values of the backup serve the session, setters change memory only, one line says so.
void expectNeverReplaced(const std::function<void(const fs::path&)>& make) {
    const std::string backupText = R"({"tessik_access_token": "from-backup"})";
    test::TempDir dir;
    FakeLog log;
    const auto file = dir / "defaults.json";
    const auto backup = dir / "defaults.json.bak";
    make(file);
    put(backup, backupText);
    // symlink_status looks at the link itself. With status(), a link to /dev/zero would be
    // reported as the device behind it. The size is taken for regular files only, as the other
    // kinds have none to compare.
    const auto before = fs::symlink_status(file);
    const auto bytesBefore = fs::is_regular_file(before) ? fs::file_size(file) : 0;

    // Reading from a pipe without a writer, or from /dev/zero, has no natural end. The time limit
    // makes sure that opening the store does not get caught up in such a path.
    const auto started = std::chrono::steady_clock::now();
    {
        JsonFileUserDefaults defaults(file, log);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
        EXPECT_EQ(*defaults.stringValue("tessik_access_token"), "from-backup");
        defaults.setString("openrouter_api_key", "sk-new");
        defaults.setBool("use_fn_hotkey", false);
        defaults.remove("tessik_access_token");
        EXPECT_EQ(*defaults.stringValue("openrouter_api_key"), "sk-new");
    }
    EXPECT_EQ(fs::symlink_status(file).type(), before.type());
    EXPECT_EQ(fs::symlink_status(file).permissions(), before.permissions());
    if (fs::is_regular_file(before)) {
        EXPECT_EQ(fs::file_size(file), bytesBefore);
    }
    // The backup must not move on either: it still has the token, although remove() took it out of
    // memory.
    EXPECT_EQ(readFile(backup), backupText);
    EXPECT_EQ(namesIn(dir.path()),
              (std::vector<std::string>{"defaults.json", "defaults.json.bak"}));
    // Counted after the store is gone, so an attempt at its end is included. Three changes and
    // that end may give one refusal between them.
    std::size_t refusals = 0;
    for (const auto& line : log.texts())
        if (line.rfind("UserDefaults: not saving: ", 0) == 0) ++refusals;
    EXPECT_EQ(refusals, 1u);
    EXPECT_TRUE(log.containsPrefix(Level::error, "UserDefaults: cannot read " + file.string()));
}

TEST(JsonFileUserDefaults, AFileThatCannotBeReadIsNeverReplaced) {
    const struct {
        const char* name;
        std::function<void(const fs::path&)> make;
    } cases[] = {
        {"a folder", [](const fs::path& p) { ASSERT_TRUE(fs::create_directory(p)); }},
        {"a pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
        {"a huge file",
         [](const fs::path& p) {
             put(p, "{");
             // Grows the file to one byte over the limit without writing the contents; the added
             // part reads as zeros.
             fs::resize_file(p, maxJsonFileBytes + 1);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectNeverReplaced(c.make);
    }
}

TEST(JsonFileUserDefaults, AFileWeMayNotReadIsNeverReplaced) {
    test::TempDir probe;
    put(probe / "probe", "{}");
    ::chmod((probe / "probe").c_str(), 0);
    // Root can read a file whatever its mode, and then the case under test cannot be set up. The
    // probe finds this out before the store is involved.
    if (::access((probe / "probe").c_str(), R_OK) == 0)
        GTEST_SKIP() << "permissions do not bind this user (root): the folder case covers it";
    // The mode is cleared after writing, as the file could not be opened for it later. The size
    // checks still work, because they need no right to read the file itself.
    expectNeverReplaced([](const fs::path& p) {
        put(p, R"({"tessik_access_token": "unreachable"})");
        ::chmod(p.c_str(), 0);
    });
}

TEST(JsonFileUserDefaults, SetAsideCopiesNeverOverwriteEachOtherAndTheNewestFiveStay) {
    test::TempDir dir;
    FakeLog log;
    const auto file = dir / "defaults.json";
    // A copy named without a time stamp. It shares the prefix and sorts before the stamped ones,
    // so it counts as the oldest and has to go too.
    put(dir / "defaults.json.corrupt", "left by an older build");
    // Seven rounds and the older copy make eight. Five stay, so the older one and rounds 1 and 2
    // are dropped. Each round writes its number into the text, which shows which copies survived
    // and that none was overwritten.
    for (int round = 1; round <= 7; ++round) {
        put(file, "{broken " + std::to_string(round));
        JsonFileUserDefaults defaults(file, log);
    }
    std::vector<std::string> kept;
    for (const auto& aside : filesStartingWith(dir.path(), "defaults.json.corrupt"))
        kept.push_back(readFile(aside));
    EXPECT_EQ(kept, (std::vector<std::string>{"{broken 3", "{broken 4", "{broken 5", "{broken 6",
                                              "{broken 7"}));
}

TEST(JsonFileUserDefaults, TempFilesOfAnInterruptedWriteGoOnceTheyAreAMinuteOld) {
    test::TempDir dir;
    FakeLog log;
    JsonFileUserDefaults(dir / "defaults.json", log).setInteger("total_requests", 7);
    // Three cases for the clean-up: an old temp file of this store goes, a fresh one stays since
    // another writer may still be busy with it, and an old one that belongs to a different file is
    // not ours to remove.
    put(dir / ".defaults.json.tmp-Old123", "{");
    put(dir / ".defaults.json.tmp-New123", "{");
    put(dir / ".other.json.tmp-Old456", "{");
    const auto twoMinutesAgo = fs::file_time_type::clock::now() - std::chrono::minutes(2);
    // Sets the age by hand, two minutes against the limit of one, so the test need not wait.
    fs::last_write_time(dir / ".defaults.json.tmp-Old123", twoMinutesAgo);
    fs::last_write_time(dir / ".other.json.tmp-Old456", twoMinutesAgo);

    JsonFileUserDefaults reloaded(dir / "defaults.json", log);
    EXPECT_EQ(*reloaded.integerValue("total_requests"), 7);
    EXPECT_EQ(namesIn(dir.path()),
              (std::vector<std::string>{".defaults.json.tmp-New123", ".other.json.tmp-Old456",
                                        "defaults.json"}));
}

}  // namespace
}  // namespace drav::platform
