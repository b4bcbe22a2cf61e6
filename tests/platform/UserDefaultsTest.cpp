/*
 * Holds the in-memory and the JSON-file UserDefaults to the same reading rules. Two table tests
 * store one value under "key", obtain a store from each implementation, and compare strict typed
 * reads or lenient converted reads with the expected row. The file variant writes with one
 * instance and reads with another, so those rows also prove that type and value survive the disk.
 * The last test uses the in-memory store alone for setters, key listing and removal.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "platform/files/JsonFileUserDefaults.h"
#include "platform/UserDefaults.h"
#include "platform/fake/FakeLog.h"
#include "platform/fake/FakeUserDefaults.h"
#include "tests/support/TempDir.h"

namespace drav::platform {
namespace {

using Value = UserDefaults::Value;
using Status = LookupStatus;
constexpr auto found = Status::found;
constexpr auto absent = Status::absent;
constexpr auto wrong = Status::wrongType;
constexpr auto int64Max = std::numeric_limits<std::int64_t>::max();
constexpr auto int64Min = std::numeric_limits<std::int64_t>::min();

// The odd seven nanoseconds make any rounding of stored dates show up in the equality checks.
const UserDefaults::Date someDate{std::chrono::seconds(1733999999) + std::chrono::nanoseconds(7)};

// Every implementation must read alike; the file one is read back from disk by a second instance.
class Implementations {
public:
    using Holding = std::function<std::unique_ptr<UserDefaults>(const std::optional<Value>&)>;
    struct Implementation {
        const char* name;
        // Builds a store holding the given value under "key", or an empty store for nullopt.
        Holding holding;
    };

    // The file entry captures this and uses the directory, log and counter below, so the returned
    // list must not outlive the object.
    std::vector<Implementation> all() {
        return {
            {"in memory",
             [](const std::optional<Value>& stored) {
                 auto defaults = std::make_unique<FakeUserDefaults>();
                 if (stored) defaults->setObject("key", *stored);
                 return defaults;
             }},
            {"JSON file, read back",
             [this](const std::optional<Value>& stored) -> std::unique_ptr<UserDefaults> {
                 // The counter gives every call its own file (defaults-0.json, defaults-1.json and
                 // so on), so an "absent" row cannot see a value left by an earlier one.
                 const auto file = dir_ / ("defaults-" + std::to_string(files_++) + ".json");
                 // The writing instance is a temporary that is gone by the end of this statement,
                 // so the value has to be on disk before the reader is created.
                 if (stored) JsonFileUserDefaults(file, log_).setObject("key", *stored);
                 return std::make_unique<JsonFileUserDefaults>(file, log_);
             }},
        };
    }
    const FakeLog& log() const { return log_; }

private:
    test::TempDir dir_;
    FakeLog log_;
    int files_ = 0;
};

TEST(UserDefaults, ConvertedReadsFollowThePlatformRules) {
    const struct {
        const char* name;
        std::optional<Value> stored;
        // Strings are the only values read as strings: the number 42 gives wrongType and is not
        // turned into text.
        Status asString;
        // Text is true for YES or True in any of the tried casings, or when its leading integer is
        // nonzero, so "12abc" is true and ".5" false. Numbers are true when they differ from zero,
        // which makes 0.5 and NaN true.
        bool asBool;
        // Text counts up to the first character that cannot continue an integer, so "1e3x" gives
        // 1. Doubles are cut toward zero (-2.75 gives -2), values out of range stop at the 64-bit
        // limits, and NaN gives 0.
        std::int64_t asInteger;
        // Text uses its leading decimal number, exponent included, so "1e3x" gives 1000, while the
        // word "nan" gives 0. A stored true reads as 0 here although it reads as 1 as an integer.
        double asDouble;
    } cases[] = {
        {"absent", std::nullopt, absent, false, 0, 0},
        {"a word", Value{std::string("hello")}, found, false, 0, 0},
        {"the empty string", Value{std::string()}, found, false, 0, 0},
        {"YES", Value{std::string("YES")}, found, true, 0, 0},
        {"yes", Value{std::string("yes")}, found, true, 0, 0},
        {"True", Value{std::string("True")}, found, true, 0, 0},
        {"NO", Value{std::string("NO")}, found, false, 0, 0},
        {"\"1\"", Value{std::string("1")}, found, true, 1, 1},
        {"\"0\"", Value{std::string("0")}, found, false, 0, 0},
        {"leading integer", Value{std::string(" -7 apples")}, found, true, -7, -7},
        {"digits then letters", Value{std::string("12abc")}, found, true, 12, 12},
        {"decimal text", Value{std::string("3.9")}, found, true, 3, 3.9},
        {"exponent text", Value{std::string("1e3x")}, found, true, 1, 1000},
        {"leading point", Value{std::string(".5")}, found, false, 0, 0.5},
        {"too many digits", Value{std::string("99999999999999999999")}, found, true, int64Max,
         1e20},
        {"too many negative digits", Value{std::string("-99999999999999999999")}, found, true,
         int64Min, -1e20},
        {"the word nan", Value{std::string("nan")}, found, false, 0, 0},
        {"Boolean true", Value{true}, wrong, true, 1, 0},
        {"Boolean false", Value{false}, wrong, false, 0, 0},
        {"integer 42", Value{std::int64_t{42}}, wrong, true, 42, 42},
        {"integer 0", Value{std::int64_t{0}}, wrong, false, 0, 0},
        {"integer -3", Value{std::int64_t{-3}}, wrong, true, -3, -3},
        {"double 2.75", Value{2.75}, wrong, true, 2, 2.75},
        {"double -2.75", Value{-2.75}, wrong, true, -2, -2.75},
        {"double 0.5", Value{0.5}, wrong, true, 0, 0.5},
        {"double 0", Value{0.0}, wrong, false, 0, 0},
        {"double 1e30", Value{1e30}, wrong, true, int64Max, 1e30},
        {"double -1e30", Value{-1e30}, wrong, true, int64Min, -1e30},
        {"double NaN", Value{std::nan("")}, wrong, true, 0, std::nan("")},
        {"date", Value{someDate}, wrong, false, 0, 0},
        {"data", Value{UserDefaults::Data{1, 2}}, wrong, false, 0, 0},
        {"string array", Value{UserDefaults::Array{{std::string("1")}}}, wrong, false, 0, 0},
    };
    Implementations implementations;
    for (const auto& implementation : implementations.all()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(implementation.name) + ": " + c.name);
            const auto defaults = implementation.holding(c.stored);
            EXPECT_EQ(defaults->stringValue("key").status(), c.asString);
            EXPECT_EQ(defaults->convertedBool("key"), c.asBool);
            EXPECT_EQ(defaults->convertedInteger("key"), c.asInteger);
            // NaN compares unequal to itself, so an equality check could not pass for that row.
            if (std::isnan(c.asDouble))
                EXPECT_TRUE(std::isnan(defaults->convertedDouble("key")));
            else
                EXPECT_EQ(defaults->convertedDouble("key"), c.asDouble);
        }
    }
    // Only the file stores write to this log; absent keys, unconvertible values and clamped
    // numbers must all pass without a message.
    EXPECT_TRUE(implementations.log().lines().empty());
}

TEST(UserDefaults, TypedReadsTellAbsentFromWrongType) {
    const struct {
        const char* name;
        std::optional<Value> stored;
        // Nothing converts here: at most one column per row is found, and integer 5 and double 5.0
        // stay different types. An array counts as a string array only if every element is a
        // string, so an empty one qualifies and a mixed one matches no column.
        Status string, boolean, integer, number, date, data, stringArray;
    } cases[] = {
        {"absent", std::nullopt, absent, absent, absent, absent, absent, absent, absent},
        {"string", Value{std::string("x")}, found, wrong, wrong, wrong, wrong, wrong, wrong},
        {"Boolean", Value{false}, wrong, found, wrong, wrong, wrong, wrong, wrong},
        {"integer", Value{std::int64_t{5}}, wrong, wrong, found, wrong, wrong, wrong, wrong},
        {"double", Value{5.0}, wrong, wrong, wrong, found, wrong, wrong, wrong},
        {"date", Value{someDate}, wrong, wrong, wrong, wrong, found, wrong, wrong},
        {"data", Value{UserDefaults::Data{}}, wrong, wrong, wrong, wrong, wrong, found, wrong},
        {"array of strings", Value{UserDefaults::Array{{std::string("docs")}}}, wrong, wrong, wrong,
         wrong, wrong, wrong, found},
        {"empty array", Value{UserDefaults::Array{}}, wrong, wrong, wrong, wrong, wrong, wrong,
         found},
        {"array with a number", Value{UserDefaults::Array{{std::string("docs")}, {1.0}}}, wrong,
         wrong, wrong, wrong, wrong, wrong, wrong},
    };
    Implementations implementations;
    for (const auto& implementation : implementations.all()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(implementation.name) + ": " + c.name);
            const auto defaults = implementation.holding(c.stored);
            EXPECT_EQ(defaults->stringValue("key").status(), c.string);
            EXPECT_EQ(defaults->boolValue("key").status(), c.boolean);
            EXPECT_EQ(defaults->integerValue("key").status(), c.integer);
            EXPECT_EQ(defaults->doubleValue("key").status(), c.number);
            EXPECT_EQ(defaults->dateValue("key").status(), c.date);
            EXPECT_EQ(defaults->dataValue("key").status(), c.data);
            EXPECT_EQ(defaults->stringArrayValue("key").status(), c.stringArray);
            // The untyped read returns the stored value with its type, or nullopt when absent. For
            // the file store this catches a 5.0 that came back as the integer 5, and it still
            // returns the mixed array that every typed read rejects.
            EXPECT_EQ(defaults->object("key"), c.stored);
        }
    }
}

TEST(UserDefaults, TypedValuesComeBackExactlyAndRemovalForgetsThem) {
    FakeUserDefaults defaults;
    defaults.setString("openrouter_api_key", "sk-ключ");
    defaults.setBool("use_fn_hotkey", false);
    defaults.setInteger("total_requests", int64Min);
    // In binary floating point this sum is slightly more than 0.3, so a store that shortened the
    // number would fail the exact comparison below.
    defaults.setDouble("total_spent_usd", 0.1 + 0.2);
    defaults.setDate("last_request_at", someDate);
    // The zero byte and the byte 255 would be damaged by a store that handled data as ordinary
    // text.
    defaults.setData("backend_selector_choice_v1", {0, 255, 10});
    defaults.setStringArray("use_cases", {"ai", "docs"});

    EXPECT_EQ(*defaults.stringValue("openrouter_api_key"), "sk-ключ");
    // A stored false must be found as a value and not be mistaken for a missing key.
    EXPECT_EQ(*defaults.boolValue("use_fn_hotkey"), false);
    EXPECT_EQ(*defaults.integerValue("total_requests"), int64Min);
    EXPECT_EQ(*defaults.doubleValue("total_spent_usd"), 0.1 + 0.2);
    EXPECT_EQ(*defaults.dateValue("last_request_at"), someDate);
    EXPECT_EQ(*defaults.dataValue("backend_selector_choice_v1"), (UserDefaults::Data{0, 255, 10}));
    EXPECT_EQ(*defaults.stringArrayValue("use_cases"), (std::vector<std::string>{"ai", "docs"}));
    // Keys come back in alphabetical order, not in the order they were set.
    EXPECT_EQ(defaults.keys(),
              (std::vector<std::string>{"backend_selector_choice_v1", "last_request_at",
                                        "openrouter_api_key", "total_requests", "total_spent_usd",
                                        "use_cases", "use_fn_hotkey"}));

    defaults.remove("last_request_at");
    // Removing an unknown key changes nothing, so seven keys less the one real removal leave six.
    defaults.remove("never_stored");
    EXPECT_TRUE(defaults.dateValue("last_request_at").isAbsent());
    EXPECT_EQ(defaults.keys().size(), 6u);
}

}  // namespace
}  // namespace drav::platform
