/*
 * Checks how SettingsStore reads, keeps, writes and announces settings, and how it applies launch
 * at login, with the platform replaced by fakes. A typical case builds a FakePlatform, seeds its
 * user defaults, builds a store and then looks at both sides: what the getters show and what the
 * defaults hold. Seeding has to come before the store is built, because the store takes its values
 * at creation and does not reread them. A second store on the same fake plays the part of the next
 * program start. For whole-state checks the store is copied into a plain Settings and turned into
 * text, so a failure prints a readable difference.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <functional>
#include <limits>
#include <sstream>

#include "core/SettingsStore.h"
#include "platform/Files.h"
#include "platform/NotificationCenter.h"
#include "platform/fake/FakePlatform.h"
#include "platform/files/JsonFileUserDefaults.h"
#include "tests/support/ScopedEnvironment.h"

namespace drav {
namespace {

using platform::FakePlatform;
using platform::UserDefaults;
using Value = UserDefaults::Value;
using Date = SettingsStore::Date;
using CmdQ = SettingsStore::CmdQBehavior;
using Level = platform::Log::Level;
using LoginStatus = platform::LoginItem::Status;

// Gives a whole second; tests add milliseconds or nanoseconds on top when they want to see that
// the finer part of a date survives.
Date at(std::int64_t secondsSinceEpoch) {
    return Date(std::chrono::seconds(secondsSinceEpoch));
}

// Building the std::string here fixes the kind of value that is stored, so no table row depends on
// how a bare const char* would convert.
Value text(const char* value) {
    return Value{std::string(value)};
}
// Order and duplicates are kept as given, so a test can seed a messy array and can also check the
// exact order of a written one. An empty list gives a value holding an empty array, which is not
// the same as a missing key.
Value strings(std::initializer_list<const char*> values) {
    UserDefaults::Array array;
    for (const char* value : values) array.push_back(text(value));
    return Value{array};
}

// Everything a store shows, so one comparison catches a key that leaks into another.
struct Settings {
    // The initialisers from here on are the values expected when no key is stored: the first test
    // compares Settings{} with a fresh store. Other tests change just the fields they expect to
    // differ. The declaration order matters too, because shown() fills the struct by position and
    // the designated initialisers in the file test must follow it.
    std::string apiKey;
    std::string customModelId;
    bool useEmbeddedKey = true;
    PipelinePreset preset = PipelinePreset::fast;
    std::set<UseCase> useCases;
    bool onboardingCompleted = false;
    bool showInDock = false;
    bool useFnHotkey = true;
    bool launchAtLogin = true;
    double totalSpentUSD = 0;
    std::int64_t totalRequests = 0;
    // An empty optional stands both for a key that is absent and for a stored value that is not a
    // usable date.
    std::optional<Date> lastRequestAt;
    std::optional<Date> lastIdleNudgeAt;
    std::optional<Date> lastLongHoldTipAt;
    std::optional<Date> lastShortTapTipAt;
    CmdQ cmdQBehavior = CmdQ::ask;
};

// Takes a copy by position, so the getters must stay in the order of the fields in Settings.
// Swapping two neighbours of the same type, such as showInDock and useFnHotkey, would still
// compile and compare the wrong things.
Settings shown(const SettingsStore& store) {
    return {store.apiKey(),          store.customModelId(),     store.useEmbeddedKey(),
            store.preset(),          store.useCases(),          store.onboardingCompleted(),
            store.showInDock(),      store.useFnHotkey(),       store.launchAtLogin(),
            store.totalSpentUSD(),   store.totalRequests(),     store.lastRequestAt(),
            store.lastIdleNudgeAt(), store.lastLongHoldTipAt(), store.lastShortTapTipAt(),
            store.cmdQBehavior()};
}

// Prints the raw tick count, so dates that differ by a single tick give different text, and the
// epoch itself ("0") stays distinct from no date ("nil").
std::string printable(const std::optional<Date>& date) {
    return date ? std::to_string(date->time_since_epoch().count()) : "nil";
}

// Comparisons go through this text, so a field added to Settings is checked only once it is
// printed here as well.
std::string printable(const Settings& s) {
    std::ostringstream out;
    // The stream keeps its default of six significant digits for doubles. A sum such as 0.0123 + 1
    // therefore prints as 1.0123 even if its last bits differ from the literal; tests that need
    // closer agreement compare the double itself.
    out << "apiKey=" << s.apiKey << "\ncustomModelId=" << s.customModelId
        << "\nuseEmbeddedKey=" << s.useEmbeddedKey << "\npreset=" << rawValue(s.preset)
        << "\nuseCases=";
    // A std::set iterates in sorted order, so the text does not depend on the order in which the
    // use cases were inserted.
    for (const auto useCase : s.useCases) out << rawValue(useCase) << ",";
    out << "\nonboardingCompleted=" << s.onboardingCompleted << "\nshowInDock=" << s.showInDock
        << "\nuseFnHotkey=" << s.useFnHotkey << "\nlaunchAtLogin=" << s.launchAtLogin
        << "\ntotalSpentUSD=" << s.totalSpentUSD << "\ntotalRequests=" << s.totalRequests
        << "\nlastRequestAt=" << printable(s.lastRequestAt)
        << "\nlastIdleNudgeAt=" << printable(s.lastIdleNudgeAt)
        << "\nlastLongHoldTipAt=" << printable(s.lastLongHoldTipAt)
        << "\nlastShortTapTipAt=" << printable(s.lastShortTapTipAt)
        << "\ncmdQBehavior=" << rawValue(s.cmdQBehavior);
    return out.str();
}

std::string shownText(const SettingsStore& store) {
    return printable(shown(store));
}

// Counts the hotkey-mode notifications and what "use_fn_hotkey" held when each arrived.
class HotkeyModeObserver {
public:
    // The callback captures this, so the object must stay where it was built. It subscribes
    // through the global notification centre, which is why tests create the FakePlatform first.
    // storedAtPost is declared before connection_ and so already exists when the callback is
    // registered.
    HotkeyModeObserver()
        : connection_(platform::notificationCenter().addObserver(
              "TessikHotkeyModeChanged",
              [this](const platform::NotificationCenter::Notification& n) {
                  // The notification carries no payload: a listener has to look up the new mode
                  // itself, which is why the value must be stored before the post.
                  EXPECT_TRUE(n.userInfo.empty());
                  // Reading the defaults inside the callback is what proves the order. If the post
                  // came before the write, this would record the previous value, or an empty
                  // optional when the key did not exist yet.
                  storedAtPost.push_back(platform::userDefaults().object("use_fn_hotkey"));
              })) {}

    std::vector<std::optional<Value>> storedAtPost;

private:
    platform::Connection connection_;
};

TEST(SettingsStore, AnEmptyDomainGivesTheDefaultsAndCreationWritesNothing) {
    FakePlatform fake;
    HotkeyModeObserver observer;
    SettingsStore store;
    EXPECT_EQ(shownText(store), printable(Settings{}));
    EXPECT_TRUE(fake.userDefaults().keys().empty());
    EXPECT_TRUE(observer.storedAtPost.empty());
    // launchAtLogin defaults to true, yet building a store must not register anything; that is
    // left to applyLaunchAtLogin() and setLaunchAtLogin().
    EXPECT_TRUE(fake.loginItem().calls().empty());
    EXPECT_TRUE(fake.log().lines().empty());
}

TEST(SettingsStore, EachKeyIsReadByItsOwnRuleAndCreationLeavesItAsItWas) {
    // This is 2026-01-01 00:00 UTC plus five nanoseconds, so a read that rounded to seconds or
    // microseconds would change the printed tick count and fail.
    const Date someDate = at(1767225600) + std::chrono::nanoseconds(5);
    // The keys differ in how much they convert. For the flags that default to true, the rows with
    // numbers or text leave the default standing, while onboarding_done_v2 accepts "YES" and 2,
    // and show_in_dock accepts 0.5. Numbers are read leniently: total_requests turns 2.9 into 2,
    // "12abc" into 12 and true into 1, but total_spent_usd does not take true as a number.
    const struct {
        const char* key;
        Value stored;
        // Applied to a default Settings, so it names the one field that should move. An empty
        // lambda means that the stored value leaves the default in place.
        std::function<void(Settings&)> expect;
    } cases[] = {
        {"openrouter_api_key", text("sk-or-1"), [](Settings& s) { s.apiKey = "sk-or-1"; }},
        {"openrouter_api_key", Value{std::int64_t{5}}, [](Settings&) {}},
        {"custom_model_id", text(" m/x "), [](Settings& s) { s.customModelId = " m/x "; }},
        {"custom_model_id", Value{true}, [](Settings&) {}},
        {"use_embedded_key", Value{false}, [](Settings& s) { s.useEmbeddedKey = false; }},
        {"use_embedded_key", Value{std::int64_t{0}}, [](Settings&) {}},
        {"use_embedded_key", text("NO"), [](Settings&) {}},
        {"use_fn_hotkey", Value{false}, [](Settings& s) { s.useFnHotkey = false; }},
        {"use_fn_hotkey", text("no"), [](Settings&) {}},
        {"use_fn_hotkey", text("false"), [](Settings&) {}},
        {"use_fn_hotkey", Value{0.0}, [](Settings&) {}},
        {"launch_at_login", Value{false}, [](Settings& s) { s.launchAtLogin = false; }},
        {"launch_at_login", text("0"), [](Settings&) {}},
        {"onboarding_done_v2", Value{true}, [](Settings& s) { s.onboardingCompleted = true; }},
        {"onboarding_done_v2", text("YES"), [](Settings& s) { s.onboardingCompleted = true; }},
        {"onboarding_done_v2", Value{std::int64_t{2}},
         [](Settings& s) { s.onboardingCompleted = true; }},
        {"onboarding_done_v2", text("done"), [](Settings&) {}},
        {"onboarding_done_v2", Value{someDate}, [](Settings&) {}},
        {"show_in_dock", Value{0.5}, [](Settings& s) { s.showInDock = true; }},
        {"show_in_dock", text("0"), [](Settings&) {}},
        {"pipeline_preset", text("precise"),
         [](Settings& s) { s.preset = PipelinePreset::precise; }},
        {"pipeline_preset", text("local"), [](Settings& s) { s.preset = PipelinePreset::local; }},
        {"pipeline_preset", text("slow"), [](Settings&) {}},
        {"pipeline_preset", text("Cheap"), [](Settings&) {}},
        {"pipeline_preset", Value{std::int64_t{1}}, [](Settings&) {}},
        {"use_cases", strings({"docs", "x", "docs"}),
         [](Settings& s) { s.useCases = {UseCase::docs}; }},
        {"use_cases", strings({"writing", "AI", "ai", ""}),
         [](Settings& s) {
             // Unknown names are skipped one by one: "AI" and the empty string drop out, "writing"
             // and "ai" stay. The row with 1.0 inside the array shows the other rule: one element
             // that is not text makes the whole array unusable, so even "docs" is lost.
             s.useCases = {UseCase::ai, UseCase::writing};
         }},
        {"use_cases", text("docs"), [](Settings&) {}},
        {"use_cases", Value{UserDefaults::Array{text("docs"), Value{1.0}}}, [](Settings&) {}},
        {"total_spent_usd", Value{0.25}, [](Settings& s) { s.totalSpentUSD = 0.25; }},
        {"total_spent_usd", Value{std::int64_t{3}}, [](Settings& s) { s.totalSpentUSD = 3; }},
        {"total_spent_usd", text("2.5"), [](Settings& s) { s.totalSpentUSD = 2.5; }},
        {"total_spent_usd", Value{true}, [](Settings&) {}},
        {"total_requests", Value{std::int64_t{42}}, [](Settings& s) { s.totalRequests = 42; }},
        {"total_requests", Value{2.9}, [](Settings& s) { s.totalRequests = 2; }},
        {"total_requests", text("12abc"), [](Settings& s) { s.totalRequests = 12; }},
        {"total_requests", Value{true}, [](Settings& s) { s.totalRequests = 1; }},
        {"last_request_at", Value{someDate}, [=](Settings& s) { s.lastRequestAt = someDate; }},
        {"last_request_at", text("2026-01-01T00:00:00Z"), [](Settings&) {}},
        {"last_idle_nudge_at", Value{someDate}, [=](Settings& s) { s.lastIdleNudgeAt = someDate; }},
        {"last_idle_nudge_at", Value{1767225600.0}, [](Settings&) {}},
        {"last_long_hold_tip_at", Value{someDate},
         [=](Settings& s) { s.lastLongHoldTipAt = someDate; }},
        {"last_long_hold_tip_at", Value{std::int64_t{1}}, [](Settings&) {}},
        {"last_short_tap_tip_at", Value{someDate},
         [=](Settings& s) { s.lastShortTapTipAt = someDate; }},
        {"last_short_tap_tip_at", Value{UserDefaults::Data{1}}, [](Settings&) {}},
        {"cmd_q_behavior", text("minimize"), [](Settings& s) { s.cmdQBehavior = CmdQ::minimize; }},
        {"cmd_q_behavior", text("quit"), [](Settings& s) { s.cmdQBehavior = CmdQ::quit; }},
        {"cmd_q_behavior", text("Quit"), [](Settings&) {}},
        {"cmd_q_behavior", text("close"), [](Settings&) {}},
        {"cmd_q_behavior", text(""), [](Settings&) {}},
    };
    for (const auto& c : cases) {
        // The loop variable is a reference into the array, so the pointer difference gives the row
        // index, counted from 0. It tells apart rows that share a key.
        SCOPED_TRACE(testing::Message() << c.key << " case " << (&c - cases));
        FakePlatform fake;
        fake.userDefaults().setObject(c.key, c.stored);
        SettingsStore store;
        Settings expected;
        c.expect(expected);
        EXPECT_EQ(shownText(store), printable(expected));
        EXPECT_EQ(fake.userDefaults().keys(), std::vector<std::string>{c.key});
        // A value that was ignored, such as "slow" for the preset, also stays as it was: reading
        // does not correct or delete what it cannot use.
        EXPECT_EQ(fake.userDefaults().object(c.key), c.stored);
    }
}

TEST(SettingsStore, EveryAssignmentWritesItsKeyEvenWithAnEqualValueAndTheNextStartReadsItBack) {
    const Date someDate = at(1767225600) + std::chrono::milliseconds(250);
    // Several rows assign what a fresh store already holds, such as true for use_embedded_key,
    // fast for the preset and ask for the quit behavior. They show that a default is written out
    // as a key of its own and is not left implied.
    const struct {
        const char* key;
        std::function<void(SettingsStore&)> assign;
        Value stored;
    } cases[] = {
        {"openrouter_api_key", [](SettingsStore& s) { s.setApiKey("sk-or-v1-abc"); },
         text("sk-or-v1-abc")},
        {"openrouter_api_key", [](SettingsStore& s) { s.setApiKey(""); }, text("")},
        {"custom_model_id", [](SettingsStore& s) { s.setCustomModelId(" google/x \n"); },
         text(" google/x \n")},
        {"use_embedded_key", [](SettingsStore& s) { s.setUseEmbeddedKey(false); }, Value{false}},
        {"use_embedded_key", [](SettingsStore& s) { s.setUseEmbeddedKey(true); }, Value{true}},
        {"pipeline_preset", [](SettingsStore& s) { s.setPreset(PipelinePreset::cheap); },
         text("cheap")},
        {"pipeline_preset", [](SettingsStore& s) { s.setPreset(PipelinePreset::fast); },
         text("fast")},
        {"use_cases",
         [](SettingsStore& s) {
             // Given out of order on purpose: the stored array has to come out as ai, docs,
             // messengers, writing whatever order the caller used.
             s.setUseCases({UseCase::writing, UseCase::docs, UseCase::messengers, UseCase::ai});
         },
         strings({"ai", "docs", "messengers", "writing"})},
        {"use_cases",
         [](SettingsStore& s) {
             s.setUseCases({UseCase::writing, UseCase::ai});
         },
         strings({"ai", "writing"})},
        {"use_cases", [](SettingsStore& s) { s.setUseCases({}); }, strings({})},
        {"onboarding_done_v2", [](SettingsStore& s) { s.setOnboardingCompleted(true); },
         Value{true}},
        {"show_in_dock", [](SettingsStore& s) { s.setShowInDock(true); }, Value{true}},
        {"use_fn_hotkey", [](SettingsStore& s) { s.setUseFnHotkey(false); }, Value{false}},
        {"launch_at_login", [](SettingsStore& s) { s.setLaunchAtLogin(false); }, Value{false}},
        {"last_idle_nudge_at", [=](SettingsStore& s) { s.setLastIdleNudgeAt(someDate); },
         Value{someDate}},
        {"last_long_hold_tip_at", [=](SettingsStore& s) { s.setLastLongHoldTipAt(someDate); },
         Value{someDate}},
        {"last_short_tap_tip_at", [=](SettingsStore& s) { s.setLastShortTapTipAt(someDate); },
         Value{someDate}},
        {"cmd_q_behavior", [](SettingsStore& s) { s.setCmdQBehavior(CmdQ::minimize); },
         text("minimize")},
        {"cmd_q_behavior", [](SettingsStore& s) { s.setCmdQBehavior(CmdQ::ask); }, text("ask")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " case " << (&c - cases));
        FakePlatform fake;
        SettingsStore store;
        int announcements = 0;
        // Counts the announcements: an assignment must give exactly one, even when the setter has
        // further work to do, such as posting a notification or applying launch at login.
        auto connection = store.objectWillChange.connect([&] { ++announcements; });

        c.assign(store);
        EXPECT_EQ(fake.userDefaults().object(c.key), c.stored);
        EXPECT_EQ(fake.userDefaults().keys(), std::vector<std::string>{c.key});
        EXPECT_EQ(announcements, 1);

        // The key is removed behind the store's back, so the store still holds the value while the
        // defaults do not. A setter that skipped equal values would leave the key missing at the
        // next check.
        fake.userDefaults().remove(c.key);
        c.assign(store);
        EXPECT_EQ(fake.userDefaults().object(c.key), c.stored);
        EXPECT_EQ(announcements, 2);

        SettingsStore next;
        // The settings this row did not touch have no key, so they match only because both stores
        // fall back to the same defaults.
        EXPECT_EQ(shownText(next), shownText(store));
    }
}

TEST(SettingsStore, ObserversHearOfAChangeBeforeItAndGetTheNewValueOnceItIsStored) {
    FakePlatform fake;
    SettingsStore store;
    std::vector<std::string> events;
    // The handler reads the store itself, so it shows that the old preset is still visible at this
    // moment.
    auto before = store.objectWillChange.connect(
        [&] { events.push_back("will change from " + std::string(rawValue(store.preset()))); });
    // By the time this runs, the new value must already be in the defaults. If the write came
    // later, the first event would end in "stored -", because the key would not exist yet.
    auto after = store.preset().changed.connect([&](PipelinePreset preset) {
        events.push_back("changed to " + std::string(rawValue(preset)) + ", stored " +
                         fake.userDefaults().stringValue("pipeline_preset").valueOr("-"));
    });
    store.setPreset(PipelinePreset::local);
    // The same value again must produce the full pair of events, now starting from local.
    store.setPreset(PipelinePreset::local);
    EXPECT_EQ(events, (std::vector<std::string>{
                          "will change from fast", "changed to local, stored local",
                          "will change from local", "changed to local, stored local"}));
}

TEST(SettingsStore, UseCasesDocsXDocsReadAsDocsAloneAndAreStoredAsOneElement) {
    FakePlatform fake;
    fake.userDefaults().setObject("use_cases", strings({"docs", "x", "docs"}));
    SettingsStore store;
    // The unknown "x" is dropped and the two "docs" collapse into one set element. The stored
    // array still has its three elements until something assigns the setting.
    EXPECT_EQ(store.useCases().get(), std::set<UseCase>{UseCase::docs});
    // Writing back what the store shows is enough to tidy the stored array, as the set can hold
    // neither the duplicate nor the unknown name.
    store.setUseCases(store.useCases());
    EXPECT_EQ(fake.userDefaults().object("use_cases"), strings({"docs"}));
}

TEST(SettingsStore, EveryUseFnHotkeyAssignmentStoresThenPostsTheModeChange) {
    FakePlatform fake;
    HotkeyModeObserver observer;
    SettingsStore store;
    // true is already the default here, so this post and the next come from assignments that
    // change nothing. Listeners must therefore cope with a mode change that repeats the current
    // mode.
    store.setUseFnHotkey(true);
    store.setUseFnHotkey(true);
    store.setUseFnHotkey(false);
    EXPECT_EQ(observer.storedAtPost,
              (std::vector<std::optional<Value>>{Value{true}, Value{true}, Value{false}}));
    EXPECT_FALSE(store.useFnHotkey());

    // Other settings stay quiet.
    store.setShowInDock(true);
    store.setPreset(PipelinePreset::cheap);
    EXPECT_EQ(observer.storedAtPost.size(), 3u);
}

TEST(SettingsStore, ANilTipDateRemovesItsKeyAndTheNextStartReadsNil) {
    using Setter = void (SettingsStore::*)(std::optional<Date>);
    using Getter = const platform::Published<std::optional<Date>>& (SettingsStore::*)() const;
    // Pointers to members let one body run against all three tip dates. The setters and getters
    // must keep exactly these signatures, or the table stops compiling.
    const struct {
        const char* key;
        Setter set;
        Getter get;
    } cases[] = {
        {"last_idle_nudge_at", &SettingsStore::setLastIdleNudgeAt, &SettingsStore::lastIdleNudgeAt},
        {"last_long_hold_tip_at", &SettingsStore::setLastLongHoldTipAt,
         &SettingsStore::lastLongHoldTipAt},
        {"last_short_tap_tip_at", &SettingsStore::setLastShortTapTipAt,
         &SettingsStore::lastShortTapTipAt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        FakePlatform fake;
        fake.userDefaults().setDate(c.key, at(1767225600));
        // An unrelated key acts as a witness: clearing one date must not take anything else with
        // it.
        fake.userDefaults().setString("openrouter_api_key", "kept");
        SettingsStore store;
        // Without a date to begin with, the removal below would pass without proving anything. The
        // inner parentheses are needed because a call binds tighter than the .* operator.
        ASSERT_TRUE((store.*c.get)().get().has_value());

        (store.*c.set)(std::nullopt);
        EXPECT_FALSE((store.*c.get)().get().has_value());
        EXPECT_EQ(fake.userDefaults().keys(), std::vector<std::string>{"openrouter_api_key"});
        (store.*c.set)(std::nullopt);
        // Clearing a date that is already clear must neither fail nor bring the key back, for
        // instance as an empty value.
        EXPECT_EQ(fake.userDefaults().keys(), std::vector<std::string>{"openrouter_api_key"});

        SettingsStore next;
        EXPECT_FALSE((next.*c.get)().get().has_value());
    }
}

TEST(SettingsStore, CountersAssignedDirectlyAreNotStoredButTheImportSettersStoreThem) {
    FakePlatform fake;
    fake.userDefaults().setDouble("total_spent_usd", 1.5);
    fake.userDefaults().setInteger("total_requests", 4);
    SettingsStore store;
    int announcements = 0;
    auto connection = store.objectWillChange.connect([&] { ++announcements; });

    // The set functions for the counters change and announce the value in memory but leave the
    // defaults alone, unlike the setters of the other settings. Code that needs a counter to
    // survive a restart has to use the store functions further down, or recordSpend().
    store.setTotalSpentUSD(9);
    store.setTotalRequests(90);
    store.setLastRequestAt(at(1767225600));
    EXPECT_EQ(store.totalSpentUSD(), 9);
    EXPECT_EQ(store.totalRequests(), 90);
    EXPECT_EQ(announcements, 3);
    EXPECT_EQ(fake.userDefaults().object("total_spent_usd"), Value{1.5});
    EXPECT_EQ(fake.userDefaults().object("total_requests"), Value{std::int64_t{4}});
    EXPECT_FALSE(fake.userDefaults().object("last_request_at"));
    {
        // A start at this point still sees the seeded 1.5 and 4, not 9 and 90. The inner scope
        // ends this store before another one named next is built.
        SettingsStore next;
        EXPECT_EQ(next.totalSpentUSD(), 1.5);
        EXPECT_EQ(next.totalRequests(), 4);
        EXPECT_FALSE(next.lastRequestAt().get());
    }

    store.storeTotalSpentUSD(12.75);
    store.storeTotalRequests(321);
    store.storeLastRequestAt(at(1767000000));
    // The store functions announce once each as well, which brings the count from three to six.
    EXPECT_EQ(announcements, 6);
    EXPECT_EQ(fake.userDefaults().object("total_spent_usd"), Value{12.75});
    EXPECT_EQ(fake.userDefaults().object("total_requests"), Value{std::int64_t{321}});
    EXPECT_EQ(fake.userDefaults().object("last_request_at"), Value{at(1767000000)});
    SettingsStore next;
    // Now that all three counters are written, a new start agrees with the running store.
    EXPECT_EQ(shownText(next), shownText(store));

    // The store never rereads the defaults while it lives.
    fake.userDefaults().setString("openrouter_api_key", "written by someone else");
    fake.userDefaults().setDouble("total_spent_usd", 100);
    EXPECT_EQ(store.apiKey().get(), "");
    EXPECT_EQ(store.totalSpentUSD(), 12.75);
}

TEST(SettingsStore, EverythingStoredSurvivesTheUserDefaultsFileIntoTheNextStart) {
    FakePlatform fake;
    const auto file = fake.paths().userDefaultsFile();
    // Replaces the fake's defaults with the real JSON file implementation before any store is
    // built, so the values below have to pass through text on disk.
    fake.platform().userDefaults =
        std::make_shared<platform::JsonFileUserDefaults>(file, fake.log());
    {
        // The block ends the first store before the defaults object it worked with is released.
        SettingsStore store;
        // The quotation marks, the slash and the Cyrillic letters check that a string comes back
        // unchanged from JSON escaping and encoding.
        store.setApiKey("sk-or-v1-\"ключ\"/x");
        store.setCustomModelId("google/gemini");
        store.setUseEmbeddedKey(false);
        store.setPreset(PipelinePreset::precise);
        store.setUseCases({UseCase::docs, UseCase::ai});
        store.setOnboardingCompleted(true);
        store.setShowInDock(true);
        store.setUseFnHotkey(false);
        store.setLaunchAtLogin(false);
        store.setLastIdleNudgeAt(at(1767225600) + std::chrono::nanoseconds(123456789));
        store.setLastLongHoldTipAt(at(1767225601));
        store.setLastShortTapTipAt(at(1767225602));
        store.setCmdQBehavior(CmdQ::quit);
        // Two calls give two requests and a total of 0.0123 + 1 = 1.0123, and both take their time
        // from the fake clock. That clock is not moved in this test, so its current time can be
        // used below as the expected lastRequestAt.
        store.recordSpend({.costUSD = 0.0123});
        store.recordSpend({.costUSD = 1});
    }
    fake.platform().userDefaults.reset();  // the run ends: what is pending goes to disk
    // A new object has to load everything from the file, so nothing can be carried over in memory
    // from the first one.
    fake.platform().userDefaults =
        std::make_shared<platform::JsonFileUserDefaults>(file, fake.log());
    SettingsStore next;
    Settings expected{.apiKey = "sk-or-v1-\"ключ\"/x",
                      .customModelId = "google/gemini",
                      .useEmbeddedKey = false,
                      .preset = PipelinePreset::precise,
                      .useCases = {UseCase::ai, UseCase::docs},
                      .onboardingCompleted = true,
                      .showInDock = true,
                      .useFnHotkey = false,
                      .launchAtLogin = false,
                      .totalSpentUSD = 1.0123,
                      .totalRequests = 2,
                      .lastRequestAt = fake.clock().now(),
                      .lastIdleNudgeAt = at(1767225600) + std::chrono::nanoseconds(123456789),
                      .lastLongHoldTipAt = at(1767225601),
                      .lastShortTapTipAt = at(1767225602),
                      .cmdQBehavior = CmdQ::quit};
    EXPECT_EQ(shownText(next), printable(expected));
    // Asks the defaults directly, since the store's getters would also be satisfied by a value
    // they had to convert or replace with a default.
    EXPECT_EQ(platform::userDefaults().integerValue("total_requests").valueOr(0), 2);
    EXPECT_TRUE(platform::userDefaults().doubleValue("total_spent_usd"));
    EXPECT_TRUE(fake.log().lines().empty());
}

// Month keys follow local time, so the fixture fixes the time zone. In the POSIX form the sign is
// reversed: "MSK-3" lies three hours east of UTC. The zone is declared before the fake, so it is
// in force when the fake is built and is restored only after the fake is gone.
class SpendTest : public testing::Test {
protected:
    // Moscow has no daylight saving: three hours ahead of UTC all year.
    test::ScopedTimeZone zone{"MSK-3"};
    FakePlatform fake;

    // A missing or unreadable key gives -1, which no test here expects, so it cannot be mistaken
    // for a stored zero.
    double stored(const std::string& key) {
        return fake.userDefaults().doubleValue(key).valueOr(-1);
    }
};

TEST_F(SpendTest, AZeroCostStillCountsARequestMarksItAndWritesTheMonthKey) {
    fake.clock().setNow(at(1768478400));  // 2026-01-15 15:00 in Moscow
    fake.userDefaults().setDouble("total_spent_usd", 1.5);
    fake.userDefaults().setInteger("total_requests", 4);
    SettingsStore store;
    // The token counts are filled in to show that they are not stored: the number of keys checked
    // at the end leaves no room for them.
    store.recordSpend(
        {.promptTokens = 100, .completionTokens = 20, .totalTokens = 120, .costUSD = 0});

    EXPECT_EQ(store.totalSpentUSD(), 1.5);
    EXPECT_EQ(store.totalRequests(), 5);
    EXPECT_EQ(store.lastRequestAt().get(), at(1768478400));
    EXPECT_EQ(fake.userDefaults().object("total_spent_usd"), Value{1.5});
    EXPECT_EQ(fake.userDefaults().object("total_requests"), Value{std::int64_t{5}});
    EXPECT_EQ(fake.userDefaults().object("last_request_at"), Value{at(1768478400)});
    // Even a free request creates the key of its month, with zero in it.
    EXPECT_EQ(fake.userDefaults().object("monthly_spent.2026-01"), Value{0.0});
    // The four keys are the two seeded counters, the request time and the month.
    EXPECT_EQ(fake.userDefaults().keys().size(), 4u);
}

TEST_F(SpendTest, CostsAddUpWithinTheLocalMonthAndTheNextMonthStartsANewKey) {
    // 2026-01-31 20:00 UTC is 23:00 in Moscow, still January.
    fake.clock().setNow(at(1769889600));
    // The month starts at 1.0 while the overall total has no key. The two sums must grow
    // separately: the month reaches 1.03 and the total 0.03.
    fake.userDefaults().setDouble("monthly_spent.2026-01", 1.0);
    // Text under another month's key would be spoilt by any code that rewrote all the months, so
    // it shows that only the current one is touched.
    fake.userDefaults().setString("monthly_spent.2025-12", "left alone");
    SettingsStore store;
    store.recordSpend({.costUSD = 0.01});
    store.recordSpend({.costUSD = 0.02});
    // Sums such as 0.01 + 0.02 are not exact in binary, so these checks allow the few last-place
    // units that EXPECT_DOUBLE_EQ accepts.
    EXPECT_DOUBLE_EQ(stored("monthly_spent.2026-01"), 1.03);
    EXPECT_DOUBLE_EQ(store.totalSpentUSD(), 0.03);
    EXPECT_DOUBLE_EQ(stored("total_spent_usd"), 0.03);
    EXPECT_EQ(store.totalRequests(), 2);

    // Two hours on it is still January in UTC but February in Moscow.
    fake.clock().advance(std::chrono::hours(2));
    // The clock now reads 22:00 UTC on 31 January, which is 01:00 on 1 February in Moscow. The
    // cost has to open the February key at 0.5, while January stays at 1.03.
    store.recordSpend({.costUSD = 0.5});
    EXPECT_DOUBLE_EQ(stored("monthly_spent.2026-02"), 0.5);
    EXPECT_DOUBLE_EQ(stored("monthly_spent.2026-01"), 1.03);
    EXPECT_EQ(fake.userDefaults().stringValue("monthly_spent.2025-12").valueOr(""), "left alone");
    EXPECT_EQ(store.totalRequests(), 3);
    EXPECT_EQ(fake.userDefaults().object("last_request_at"), Value{at(1769896800)});
}

TEST_F(SpendTest, ARequestMarkedAloneStoresOnlyItsTime) {
    SettingsStore store;
    int announcements = 0;
    auto connection = store.objectWillChange.connect([&] { ++announcements; });
    // Marking sets the time and nothing more: no month key appears and the request count stays at
    // 0, in contrast to recordSpend().
    store.markRequest();
    EXPECT_EQ(store.lastRequestAt().get(), fake.clock().now());
    EXPECT_EQ(fake.userDefaults().keys(), std::vector<std::string>{"last_request_at"});
    EXPECT_EQ(announcements, 1);
    EXPECT_EQ(store.totalRequests(), 0);
}

TEST_F(SpendTest, MendedCorruptCountersNeitherOverflowNorTurnIntoNaN) {
    // Twenty nines exceed the largest 64-bit integer, 9223372036854775807, so reading has to clamp
    // the text to that limit.
    fake.userDefaults().setString("total_requests", "99999999999999999999");
    fake.userDefaults().setDouble("total_spent_usd", 2);
    SettingsStore store;
    ASSERT_EQ(store.totalRequests(), std::numeric_limits<std::int64_t>::max());
    // One more request at the limit must leave the count there, since adding 1 to the largest
    // signed value is undefined behavior in C++. The cost is still added: 2 + 0.1 = 2.1.
    store.recordSpend({.costUSD = 0.1});
    EXPECT_EQ(store.totalRequests(), std::numeric_limits<std::int64_t>::max());
    EXPECT_DOUBLE_EQ(store.totalSpentUSD(), 2.1);

    // A single NaN or infinity added to a sum would spoil it for good, as no later finite cost can
    // bring it back. Such a cost counts as 0, so the total stays at 2.1 and the month at 0.1.
    for (const double cost : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(cost);
        store.recordSpend({.costUSD = cost});
        EXPECT_DOUBLE_EQ(store.totalSpentUSD(), 2.1);
        EXPECT_DOUBLE_EQ(stored("total_spent_usd"), 2.1);
        // The clock is not set in this test, so the key relies on the fake's starting time falling
        // in January 2026.
        EXPECT_DOUBLE_EQ(stored("monthly_spent.2026-01"), 0.1);
    }
    EXPECT_TRUE(fake.log().contains(Level::error,
                                    "SettingsStore: cost is not a finite number, counted as 0"));
}

TEST(SettingsStore, LaunchAtLoginCallsTheLoginItemOnlyWhenItDisagreesAndLogsTheOutcome) {
    const auto refused = std::make_exception_ptr(platform::LoginItemError(
        platform::LoginItemError::Kind::programNotFound, std::filesystem::path()));
    // This is the error's own text. The log line is expected to be a fixed prefix followed by it,
    // as the two failing rows spell out.
    const std::string refusal = "Не удалось определить путь к программе для автозапуска";
    // When the setting is on, any status but enabled leads to a register call. When it is off,
    // only enabled and requiresApproval need an unregister call, because notRegistered and
    // notFound already amount to being off. If the status agrees with the setting, there is
    // neither a call nor a log line.
    const struct {
        bool launchAtLogin;
        LoginStatus status;
        bool fails;
        std::vector<std::string> calls;
        // The status expected once the setting has been applied; in the failing rows it equals the
        // status before, because the refused call changed nothing.
        LoginStatus after;
        std::vector<platform::FakeLog::Line> log;
    } cases[] = {
        {true, LoginStatus::enabled, false, {}, LoginStatus::enabled, {}},
        {true,
         LoginStatus::notRegistered,
         false,
         {"register"},
         LoginStatus::enabled,
         {{Level::info, "Launch at login: registered"}}},
        {true,
         LoginStatus::requiresApproval,
         false,
         {"register"},
         LoginStatus::enabled,
         {{Level::info, "Launch at login: registered"}}},
        {true,
         LoginStatus::notFound,
         false,
         {"register"},
         LoginStatus::enabled,
         {{Level::info, "Launch at login: registered"}}},
        {false,
         LoginStatus::enabled,
         false,
         {"unregister"},
         LoginStatus::notRegistered,
         {{Level::info, "Launch at login: unregistered"}}},
        {false,
         LoginStatus::requiresApproval,
         false,
         {"unregister"},
         LoginStatus::notRegistered,
         {{Level::info, "Launch at login: unregistered"}}},
        {false, LoginStatus::notRegistered, false, {}, LoginStatus::notRegistered, {}},
        {false, LoginStatus::notFound, false, {}, LoginStatus::notFound, {}},
        {true,
         LoginStatus::notRegistered,
         true,
         {"register"},
         LoginStatus::notRegistered,
         {{Level::error, "Launch at login register failed: " + refusal}}},
        {false,
         LoginStatus::enabled,
         true,
         {"unregister"},
         LoginStatus::enabled,
         {{Level::error, "Launch at login unregister failed: " + refusal}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        FakePlatform fake;
        // Seeded through the defaults and not through the setter, because setLaunchAtLogin()
        // applies the setting at once and would add calls of its own.
        fake.userDefaults().setBool("launch_at_login", c.launchAtLogin);
        fake.loginItem().setStatus(c.status);
        if (c.fails) fake.loginItem().setFailure(refused);
        SettingsStore store;
        EXPECT_TRUE(fake.loginItem().calls().empty());

        store.applyLaunchAtLogin();
        EXPECT_EQ(fake.loginItem().calls(), c.calls);
        EXPECT_EQ(fake.loginItem().status(), c.after);
        // Has to be an ASSERT: the loop below indexes the logged lines by the expected count and
        // would run past the end if fewer had been written.
        ASSERT_EQ(fake.log().lines().size(), c.log.size());
        for (std::size_t i = 0; i < c.log.size(); ++i) {
            EXPECT_EQ(fake.log().lines()[i].level, c.log[i].level);
            EXPECT_EQ(fake.log().lines()[i].text, c.log[i].text);
        }
        // A refusal by the system does not flip the setting back: it records what the user wants,
        // not what was achieved.
        EXPECT_EQ(store.launchAtLogin(), c.launchAtLogin);
    }
}

TEST(SettingsStore, AssigningLaunchAtLoginStoresItThenAppliesItAndAFailureKeepsTheSetting) {
    FakePlatform fake;
    // An item waiting for approval still counts as something to undo, so turning the setting off
    // has to reach unregister.
    fake.loginItem().setStatus(LoginStatus::requiresApproval);
    SettingsStore store;
    store.setLaunchAtLogin(false);
    EXPECT_EQ(fake.loginItem().calls(), std::vector<std::string>{"unregister"});
    EXPECT_EQ(fake.userDefaults().object("launch_at_login"), Value{false});

    // A file error and not a LoginItemError, to show that a failure of another type is also caught
    // by the setter and logged with its own description.
    const platform::FileError diskFull(platform::FileError::Operation::write,
                                       "/home/u/.config/autostart/drav.desktop", ENOSPC);
    fake.loginItem().setFailure(std::make_exception_ptr(diskFull));
    store.setLaunchAtLogin(true);
    EXPECT_TRUE(store.launchAtLogin());
    EXPECT_EQ(fake.userDefaults().object("launch_at_login"), Value{true});
    // The list keeps growing through the test and includes the attempt that failed.
    EXPECT_EQ(fake.loginItem().calls(), (std::vector<std::string>{"unregister", "register"}));
    EXPECT_TRUE(fake.log().contains(Level::error,
                                    "Launch at login register failed: " + diskFull.description()));
}

// A build tree is never registered on purpose: each start of one says so once, as a note.
TEST(SettingsStore, ABuildTreeNotRegisteredIsANoteSaidOnceARun) {
    FakePlatform fake;
    fake.loginItem().setFailure(std::make_exception_ptr(platform::LoginItemError(
        platform::LoginItemError::Kind::runningFromBuildTree, "/src/build/app/drav")));
    SettingsStore store;
    // The setter already applies the setting once, so with the two calls below there are three
    // failed attempts, and just one of them may reach the log.
    store.setLaunchAtLogin(true);
    store.applyLaunchAtLogin();
    store.applyLaunchAtLogin();
    ASSERT_EQ(fake.log().lines().size(), 1u) << testing::PrintToString(fake.log().texts());
    // Logged as info, while the other refusals in these tests are logged as errors.
    EXPECT_EQ(fake.log().lines()[0].level, Level::info);
    EXPECT_EQ(fake.log().lines()[0].text,
              "Launch at login: not registered: Программа запущена из каталога сборки "
              "(«/src/build/app/drav»), автозапуск не настроен");
    // Staying quiet in the log must not clear the published reason, which remains available for
    // display.
    EXPECT_TRUE(store.launchAtLoginFailure().get()) << "the settings still say why";
}

TEST(SettingsStore, FailedLaunchAtLoginIsPublishedUntilTheItemAgreesMended) {
    platform::FakePlatform fake;
    SettingsStore store;
    EXPECT_FALSE(store.launchAtLoginFailure().get());

    fake.loginItem().setFailure(std::make_exception_ptr(platform::LoginItemError(
        platform::LoginItemError::Kind::runningFromBuildTree, "/src/build/app/drav")));
    store.setLaunchAtLogin(true);
    // The published text is the error's own message, without the prefix that the log line carries.
    EXPECT_EQ(store.launchAtLoginFailure().get(),
              "Программа запущена из каталога сборки («/src/build/app/drav»), автозапуск не "
              "настроен");
    EXPECT_TRUE(store.launchAtLogin());
    EXPECT_EQ(fake.userDefaults().object("launch_at_login"), Value{true});

    // Turning it off needs nothing of an item that was never registered: the two agree.
    store.setLaunchAtLogin(false);
    // The fake still has its failure set here. The text is cleared because the setting and the
    // item's status agree again, not because a call succeeded.
    EXPECT_FALSE(store.launchAtLoginFailure().get());

    store.setLaunchAtLogin(true);
    ASSERT_TRUE(store.launchAtLoginFailure().get());
    // A null exception pointer takes the failure away, so the next attempt can succeed.
    fake.loginItem().setFailure(nullptr);
    // Applying again is enough to recover. The setting is still on from before, so this registers
    // the item and clears the text without a new assignment.
    store.applyLaunchAtLogin();
    EXPECT_FALSE(store.launchAtLoginFailure().get());
    EXPECT_EQ(fake.loginItem().status(), LoginStatus::enabled);
}

TEST(SettingsStore, EffectiveCustomModelIdIsTheTrimmedOwnKeyModel) {
    const struct {
        bool usesMakersBackend;
        const char* customModelId;
        std::optional<std::string> expected;
    } cases[] = {
        {true, "google/gemini-2.5-flash", std::nullopt},
        {false, "google/gemini-2.5-flash", "google/gemini-2.5-flash"},
        {false, " \t openai/gpt-4o-audio \n", "openai/gpt-4o-audio"},
        {false, "\u00a0a b\u2028", "a b"},
        {false, " \n\t ", std::nullopt},
        {false, "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.customModelId);
        EXPECT_EQ(effectiveCustomModelId(c.usesMakersBackend, c.customModelId), c.expected);
    }
}

TEST(SettingsStore, CmdQBehaviorRawValuesMatchExactly) {
    // The order of the list is checked along with its contents.
    EXPECT_EQ(allCmdQBehaviors, (std::array{CmdQ::ask, CmdQ::minimize, CmdQ::quit}));
    for (const auto behavior : allCmdQBehaviors)
        EXPECT_EQ(fromRaw<CmdQ>(rawValue(behavior)), behavior);
    EXPECT_EQ(rawValue(CmdQ::minimize), "minimize");
    // Matching neither folds case nor trims: a leading space or another spelling, such as
    // "minimise", gives no value at all.
    for (const char* other : {"Quit", "ASK", "", "minimise", " quit"})
        EXPECT_FALSE(fromRaw<CmdQ>(other)) << other;
}

TEST_F(SpendTest, ASpendTotalThatIsNoNumberReadsAsZeroAndHealsOnTheNextWrite) {
    fake.clock().setNow(at(1768478400));  // 2026-01-15 15:00 in Moscow
    // The last row is text that looks like a number, but 1e999 lies beyond the range of a double,
    // so it must be treated like the infinities above it.
    const std::pair<const char*, Value> cases[] = {
        {"NaN", Value{std::numeric_limits<double>::quiet_NaN()}},
        {"infinity", Value{std::numeric_limits<double>::infinity()}},
        {"minus infinity", Value{-std::numeric_limits<double>::infinity()}},
        {"text beyond a double", Value{std::string("1e999")}},
    };
    // The binding named stored hides the fixture's stored() helper inside this loop, so the checks
    // read the defaults directly.
    for (const auto& [name, stored] : cases) {
        SCOPED_TRACE(name);
        // One fake serves all the rows, and the previous row left 0.5 under both keys, so both are
        // overwritten before the next store is built.
        fake.userDefaults().setObject("total_spent_usd", stored);
        fake.userDefaults().setObject("monthly_spent.2026-01", stored);
        SettingsStore store;
        EXPECT_EQ(store.totalSpentUSD(), 0);
        // Both sums start again from zero: 0 + 0.5 gives 0.5 exactly, which is why plain equality
        // is enough below. The write also replaces the unusable value, so the next start reads a
        // proper number.
        store.recordSpend({.costUSD = 0.5});
        EXPECT_EQ(store.totalSpentUSD(), 0.5);
        EXPECT_EQ(fake.userDefaults().object("total_spent_usd"), Value{0.5});
        EXPECT_EQ(fake.userDefaults().object("monthly_spent.2026-01"), Value{0.5});
    }
}

}  // namespace
}  // namespace drav
