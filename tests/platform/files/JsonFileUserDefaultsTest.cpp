#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <thread>

#include "platform/files/Files.h"
#include "platform/files/JsonFileUserDefaults.h"
#include "platform/fake/FakeLog.h"
#include "tests/support/TempDir.h"

namespace drav::platform {
namespace {

namespace fs = std::filesystem;
using Value = UserDefaults::Value;
using Level = Log::Level;

void put(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(JsonFileUserDefaults, EveryValueComesBackWithItsTypeInAPrivateFile) {
    test::TempDir dir;
    FakeLog log;
    const auto file = dir / "defaults.json";
    UserDefaults::Data allBytes;
    for (int i = 0; i < 256; ++i) allBytes.push_back(static_cast<std::uint8_t>(i));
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
    EXPECT_EQ(*reloaded.stringValue("name"), "ok \xEF\xBF\xBD end");
    EXPECT_EQ(*reloaded.stringValue("token"), "kept");
    EXPECT_TRUE(log.lines().empty());
}

TEST(JsonFileUserDefaults, UnusableGenerationsAreKeptAsideAndThePreviousOneIsUsed) {
    const std::string good = R"({"tessik_access_token": "from-backup", "total_requests": 3})";
    const std::string damaged = R"({"tessik_access_token": "secret-tok)";
    const std::optional<std::string> none;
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
         {"defaults.json", "defaults.json.bak", "defaults.json.corrupt"},
         {"UserDefaults: {dir}/defaults.json is unusable (the file is empty); kept as "
          "{dir}/defaults.json.corrupt",
          "UserDefaults: using the previous generation {dir}/defaults.json.bak"}},
        {"cut short",
         damaged,
         good,
         "from-backup",
         {"defaults.json", "defaults.json.bak", "defaults.json.corrupt"},
         {"UserDefaults: {dir}/defaults.json is unusable (Не удалось разобрать JSON: ошибка в "
          "байте 36); kept as "
          "{dir}/defaults.json.corrupt",
          "UserDefaults: using the previous generation {dir}/defaults.json.bak"}},
        {"not an object",
         "[1, 2]",
         good,
         "from-backup",
         {"defaults.json", "defaults.json.bak", "defaults.json.corrupt"},
         {"UserDefaults: {dir}/defaults.json is unusable (not a JSON object); kept as "
          "{dir}/defaults.json.corrupt",
          "UserDefaults: using the previous generation {dir}/defaults.json.bak"}},
        {"nested too deep",
         std::string(100000, '['),
         good,
         "from-backup",
         {"defaults.json", "defaults.json.bak", "defaults.json.corrupt"},
         {"UserDefaults: {dir}/defaults.json is unusable (Не удалось разобрать JSON: слишком "
          "глубокая вложенность); kept as {dir}/defaults.json.corrupt",
          "UserDefaults: using the previous generation {dir}/defaults.json.bak"}},
        {"a null value",
         R"({"a": null})",
         good,
         "from-backup",
         {"defaults.json", "defaults.json.bak", "defaults.json.corrupt"},
         {"UserDefaults: {dir}/defaults.json is unusable (a null or unknown value); kept as "
          "{dir}/defaults.json.corrupt",
          "UserDefaults: using the previous generation {dir}/defaults.json.bak"}},
        {"a bad date",
         R"({"a": {"date": "yesterday"}})",
         good,
         "from-backup",
         {"defaults.json", "defaults.json.bak", "defaults.json.corrupt"},
         {"UserDefaults: {dir}/defaults.json is unusable (an object that is no known value); "
          "kept as {dir}/defaults.json.corrupt",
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
         {"defaults.json.bak.corrupt", "defaults.json.corrupt"},
         {"UserDefaults: {dir}/defaults.json is unusable (Не удалось разобрать JSON: ошибка в "
          "байте 36); kept as "
          "{dir}/defaults.json.corrupt",
          "UserDefaults: {dir}/defaults.json.bak is unusable (Не удалось разобрать JSON: ошибка в "
          "байте 2); kept as "
          "{dir}/defaults.json.bak.corrupt"}},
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
        EXPECT_EQ(namesIn(dir.path()), c.expectedFiles);
        std::vector<std::string> expectedErrors;
        for (auto line : c.expectedErrors) {
            for (auto at = line.find("{dir}"); at != std::string::npos; at = line.find("{dir}"))
                line.replace(at, 5, dir.path().string());
            expectedErrors.push_back(line);
        }
        EXPECT_EQ(log.texts(), expectedErrors);
        for (const auto& line : log.texts()) EXPECT_EQ(line.find("secret"), std::string::npos);
        if (c.current) {
            const auto aside = dir / "defaults.json.corrupt";
            if (fs::exists(aside)) {
                EXPECT_EQ(readFile(aside), *c.current);
            }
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
    defaults.setInteger("total_requests", 1);
    defaults.setInteger("total_requests", 2);
    defaults.setInteger("total_requests", 3);
    EXPECT_EQ(
        JsonFileUserDefaults(dir / "defaults.json.bak", log).convertedInteger("total_requests"), 2);
    EXPECT_EQ(namesIn(dir.path()),
              (std::vector<std::string>{"defaults.json", "defaults.json.bak"}));
}

TEST(JsonFileUserDefaults, AFailedSaveKeepsTheValueAndTheNextSaveWritesIt) {
    test::TempDir dir;
    FakeLog log;
    const auto folder = dir / "config";
    JsonFileUserDefaults defaults(folder / "defaults.json", log);
    defaults.setString("tessik_access_token", "token-1");
    EXPECT_EQ(*defaults.stringValue("tessik_access_token"), "token-1");
    EXPECT_TRUE(log.containsPrefix(Level::error,
                                   "UserDefaults: cannot save: Не удалось записать "
                                   "файл «" +
                                       (folder / "defaults.json").string()));
    EXPECT_EQ(log.texts()[0].find("token-1"), std::string::npos);

    fs::create_directory(folder);
    defaults.setBool("use_fn_hotkey", false);
    JsonFileUserDefaults reloaded(folder / "defaults.json", log);
    EXPECT_EQ(*reloaded.stringValue("tessik_access_token"), "token-1");
    EXPECT_EQ(*reloaded.boolValue("use_fn_hotkey"), false);
}

TEST(JsonFileUserDefaults, ALeftoverTempFileFromACrashIsIgnored) {
    test::TempDir dir;
    FakeLog log;
    JsonFileUserDefaults(dir / "defaults.json", log).setInteger("total_requests", 7);
    put(dir / ".defaults.json.tmp-AbC123", R"({"total_requests": 8, "tessik_acc)");

    JsonFileUserDefaults reloaded(dir / "defaults.json", log);
    EXPECT_EQ(*reloaded.integerValue("total_requests"), 7);
    EXPECT_TRUE(log.lines().empty());
}

// A writer killed at an arbitrary moment, also between writing the temp file and renaming it,
// leaves a file that loads cleanly and holds at least every value whose write had returned.
TEST(JsonFileUserDefaults, AWriterKilledMidWriteLeavesReadableDefaults) {
    for (int round = 0; round < 16; ++round) {
        const std::int64_t acknowledgedBeforeKill = 1 + round % 4;
        SCOPED_TRACE(round);
        test::TempDir dir;
        const auto file = dir / "defaults.json";
        int acks[2];
        ASSERT_EQ(::pipe(acks), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(acks[0]);
            FakeLog childLog;
            JsonFileUserDefaults defaults(file, childLog);
            for (std::int64_t counter = 1;; ++counter) {
                defaults.setString("payload", std::string(4096 + counter % 4096, 'p'));
                defaults.setInteger("counter", counter);
                if (::write(acks[1], &counter, sizeof counter) != sizeof counter) ::_exit(1);
            }
        }
        ::close(acks[1]);
        std::int64_t acknowledged = 0;
        while (acknowledged < acknowledgedBeforeKill)
            ASSERT_EQ(::read(acks[0], &acknowledged, sizeof acknowledged), sizeof acknowledged);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ::close(acks[0]);

        FakeLog log;
        JsonFileUserDefaults defaults(file, log);
        EXPECT_GE(*defaults.integerValue("counter"), acknowledged);
        EXPECT_TRUE(defaults.stringValue("payload"));
        EXPECT_TRUE(log.lines().empty());
        EXPECT_FALSE(fs::exists(dir / "defaults.json.corrupt"));
    }
}

TEST(JsonFileUserDefaults, ConcurrentWritersLoseNothing) {
    test::TempDir dir;
    FakeLog log;
    {
        JsonFileUserDefaults defaults(dir / "defaults.json", log);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&defaults, t] {
                for (int i = 0; i < 20; ++i) {
                    const auto key = "monthly_spent." + std::to_string(t) + "-" + std::to_string(i);
                    defaults.setDouble(key, defaults.convertedDouble(key) + 0.5);
                    (void)defaults.keys();
                }
            });
        }
        for (auto& thread : threads) thread.join();
    }
    JsonFileUserDefaults reloaded(dir / "defaults.json", log);
    EXPECT_EQ(reloaded.keys().size(), 80u);
    EXPECT_EQ(*reloaded.doubleValue("monthly_spent.3-19"), 0.5);
    EXPECT_TRUE(log.lines().empty());
}

}  // namespace
}  // namespace drav::platform
