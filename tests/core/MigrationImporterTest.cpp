/*
 * Carries the settings, token, device id and history of an older application over from its export
 * file, using real files, a fake platform and a loopback account server. The importer finds the
 * export, asks the user, checks the version, validates the content and only then writes into the
 * settings, account and history stores. The outcome decides what happens to the file: it is
 * deleted after success or when the user declines, kept when its version is newer or the history
 * could not be read, and set aside when it is unreadable. Tests call offerIfAvailable() for the
 * whole path with its alerts, or importPayload() for the outcome alone.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "account/AccountStore.h"
#include "core/MigrationImporter.h"
#include "core/SettingsStore.h"
#include "history/HistoryMergeError.h"
#include "history/HistoryStore.h"
#include "platform/NotificationCenter.h"
#include "platform/fake/FakePlatform.h"
#include "tests/history/HistoryTestSupport.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

namespace drav {
namespace {

namespace fs = std::filesystem;
namespace json = platform::json;
using OutcomeKind = MigrationOutcome::Kind;
using Level = platform::Log::Level;
using Alert = platform::Alerts::Alert;
using CmdQ = SettingsStore::CmdQBehavior;
using Value = platform::UserDefaults::Value;

constexpr const char* importedLine =
    "Migration: imported settings + bearer + history from Tessik 1.0.2";
constexpr const char* unreadableLine = "Migration: не удалось распарсить migrate-drav.json";
// Only the beginning of the line, since the reason for the failure follows it.
constexpr const char* copyFailedPrefix = "Migration: history copy failed: ";

// Dereferences the parse result unchecked, so it is only for literals known to be valid dates.
json::Date isoDate(const char* text) {
    return *json::parseIsoDate(text);
}

// An export of version 1 whose every setting differs from a fresh installation's.
json::Value fullExport() {
    // firstLaunchDate carries a +03:00 offset, so 08:00 here has to be stored as 05:00 UTC. There
    // is no historyDBPath, so no history is merged unless a test adds one.
    return json::Value::parse(R"({
        "version": 1,
        "exportedAt": "2025-03-01T10:15:30Z",
        "fromBundleId": "ru.tessik.mac",
        "bearerToken": "tessik-token-1",
        "deviceId": "device-42",
        "settings": {
            "useFnHotkey": false,
            "useEmbeddedKey": false,
            "preset": "precise",
            "useCases": ["writing", "docs"],
            "customModelId": "openai/gpt-4o-audio-preview",
            "showInDock": true,
            "launchAtLogin": true,
            "cmdQBehavior": "minimize",
            "onboardingCompleted": true,
            "firstLaunchDate": "2024-11-05T08:00:00+03:00",
            "totalSpentUSD": 12.5,
            "totalRequests": 340,
            "lastRequestAt": "2025-02-28T21:00:00Z"
        }
    })");
}

// One start of the program: a fresh platform with empty user defaults and the three stores the
// import writes into, as the application state holds them.
struct Launch {
    // The order of the members matters. The stores are built on the platform and the importer is
    // given all three stores, so it comes last and is destroyed first.
    platform::FakePlatform platform;
    SettingsStore settings;
    HistoryStore history;
    AccountStore account;
    MigrationImporter importer{settings, history, account};

    fs::path exportPath() const { return MigrationImporter::exportFileURL(); }
    fs::path setAsidePath() const { return MigrationImporter::setAsideFileURL(); }

    // Takes raw text so that a test can also write something that is not JSON. The folder is
    // created first, because a fresh platform need not have it yet.
    void writeExportText(const std::string& text) {
        fs::create_directories(exportPath().parent_path());
        test::writeBytes(exportPath(), text);
    }
    void writeExport(const json::Value& value) { writeExportText(json::encode(value)); }

    // Accepts the offer and answers every alert after it with its default button.
    void acceptOffer() {
        platform.alerts().answerWith("Перенести и продолжить");
        importer.offerIfAvailable();
    }
    // Needs at least one alert to have been shown, since back() of an empty list is undefined.
    const Alert& lastAlert() { return platform.alerts().shown().back(); }
    int linesStartingWith(Level level, const std::string& prefix) {
        int count = 0;
        for (const auto& line : platform.log().lines())
            if (line.level == level && line.text.rfind(prefix, 0) == 0) ++count;
        return count;
    }
};

// Gives each test its own account server and points the program at it through the environment.
// `web_` is declared after `server_` because it needs the server's origin, and both are ready
// before a test body creates its Launch.
class MigrationImporterTest : public testing::Test {
protected:
    // The account server the token refresh reaches.
    test::LoopbackServer server_{[](httplib::Server& s) {
        s.Get("/api/me", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(R"({"user":{"id":7,"phone":"+79990001122",)"
                                 R"("balance_tokens":10.0,"created_at":1700000000}})",
                                 "application/json");
        });
    }};
    test::ScopedEnvironment web_{"DRAV_WEB_HOST", server_.origin()};
};

TEST_F(MigrationImporterTest, VersionOneAppliesAllThirteenFieldsTokenAndDeviceThenSaysPerenesli) {
    Launch launch;
    launch.writeExport(fullExport());
    // Counts the notifications of a hotkey mode change. The import turns Fn off once, so exactly
    // one is expected.
    int hotkeyModeChanges = 0;
    auto observer = launch.platform.notificationCenter().addObserver(
        "TessikHotkeyModeChanged", [&](const auto&) { ++hotkeyModeChanges; });
    bool refreshingWhileResultShown = false;
    // Runs while an alert is open. The offer comes first, before anything is imported, so the
    // title is checked and the account is looked at only during the result alert.
    launch.platform.alerts().whileOpen([&](const Alert& alert) {
        if (alert.messageText == "Перенесли")
            refreshingWhileResultShown = launch.account.isRefreshing().get();
    });

    launch.acceptOffer();

    const auto& shown = launch.platform.alerts().shown();
    // Fatal, because the lines below index both alerts: the offer and the result.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].messageText, "Нашли вашу Tessik-установку");
    EXPECT_EQ(shown[0].informativeText,
              "Перенесём историю, баланс, настройки и хоткей. Tessik можно будет удалить вручную "
              "в Finder.");
    EXPECT_EQ(shown[0].buttons,
              (std::vector<std::string>{"Перенести и продолжить", "Начать с нуля"}));
    EXPECT_EQ(shown[0].defaultButton, 0u);
    EXPECT_TRUE(shown[0].activateApplication);
    EXPECT_EQ(shown[1].messageText, "Перенесли");
    EXPECT_EQ(shown[1].informativeText,
              "История, аккаунт и настройки на месте. Старый Tessik можно удалить из "
              "Applications.");
    EXPECT_EQ(shown[1].buttons, std::vector<std::string>{"OK"});

    const auto& settings = launch.settings;
    EXPECT_FALSE(settings.useFnHotkey().get());
    EXPECT_FALSE(settings.useEmbeddedKey().get());
    EXPECT_EQ(settings.preset().get(), PipelinePreset::precise);
    EXPECT_EQ(settings.useCases().get(), (std::set<UseCase>{UseCase::writing, UseCase::docs}));
    EXPECT_EQ(settings.customModelId().get(), "openai/gpt-4o-audio-preview");
    EXPECT_TRUE(settings.showInDock().get());
    EXPECT_TRUE(settings.launchAtLogin().get());
    EXPECT_EQ(settings.cmdQBehavior().get(), CmdQ::minimize);
    EXPECT_TRUE(settings.onboardingCompleted().get());
    EXPECT_EQ(settings.totalSpentUSD().get(), 12.5);
    EXPECT_EQ(settings.totalRequests().get(), 340);
    EXPECT_EQ(settings.lastRequestAt().get(), isoDate("2025-02-28T21:00:00Z"));

    auto& defaults = launch.platform.userDefaults();
    // The same values as they lie in the user defaults, where the next start of the program will
    // read them. The use cases come out as docs, writing although the export lists writing first.
    const std::vector<std::pair<const char*, Value>> stored = {
        {"use_fn_hotkey", Value{false}},
        {"use_embedded_key", Value{false}},
        {"pipeline_preset", Value{std::string("precise")}},
        {"use_cases", Value{platform::UserDefaults::Array{Value{std::string("docs")},
                                                          Value{std::string("writing")}}}},
        {"custom_model_id", Value{std::string("openai/gpt-4o-audio-preview")}},
        {"show_in_dock", Value{true}},
        {"launch_at_login", Value{true}},
        {"cmd_q_behavior", Value{std::string("minimize")}},
        {"onboarding_done_v2", Value{true}},
        {"first_launch_date", Value{isoDate("2024-11-05T05:00:00Z")}},
        {"total_spent_usd", Value{12.5}},
        {"total_requests", Value{std::int64_t{340}}},
        {"last_request_at", Value{isoDate("2025-02-28T21:00:00Z")}},
        {"tessik_access_token", Value{std::string("tessik-token-1")}},
        {"tessik_device_id", Value{std::string("device-42")}},
    };
    for (const auto& [key, value] : stored) {
        SCOPED_TRACE(key);
        EXPECT_EQ(defaults.object(key), value);
    }
    // Thirteen settings, the token and the device id make 15 keys. Comparing the sizes shows that
    // the import wrote nothing besides them.
    EXPECT_EQ(defaults.keys().size(), stored.size());
    EXPECT_EQ(hotkeyModeChanges, 1);
    // Importing launchAtLogin must do more than store a flag: the program is registered as a login
    // item, and only once.
    EXPECT_EQ(launch.platform.loginItem().calls(), std::vector<std::string>{"register"});

    // After a full success the export is gone and no copy is set aside, so the offer will not
    // return at the next start.
    EXPECT_FALSE(fs::exists(launch.exportPath()));
    EXPECT_FALSE(fs::exists(launch.setAsidePath()));
    EXPECT_TRUE(launch.platform.log().contains(Level::info, importedLine));

    // The refresh with the imported token starts while the result alert is open, as it would
    // inside a modal loop, and reaches the account server.
    EXPECT_TRUE(refreshingWhileResultShown);
    // The end of the refresh arrives through the fake queue, so the queue is run until the flag
    // drops.
    ASSERT_TRUE(
        launch.platform.queue().runUntil([&] { return !launch.account.isRefreshing().get(); }));
    EXPECT_TRUE(launch.account.isSignedIn());
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/api/me");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer tessik-token-1");
}

TEST_F(MigrationImporterTest, ImportedSpendCountersSurviveTheNextDictationMendedStoreUntouched) {
    Launch launch;
    launch.writeExport(fullExport());
    launch.acceptOffer();

    // The store must count on from the imported values, not from those it was created with: 12.5 +
    // 0.5 = 13.0 dollars and 340 + 1 = 341 requests. These amounts are exact in binary, so
    // comparing the doubles for equality is sound.
    launch.settings.recordSpend(UsageInfo{10, 20, 30, 0.5});

    auto& defaults = launch.platform.userDefaults();
    EXPECT_EQ(defaults.doubleValue("total_spent_usd").valueOr(0), 13.0);
    EXPECT_EQ(defaults.integerValue("total_requests").valueOr(0), 341);
}

TEST_F(MigrationImporterTest, DeclinedOfferDeletesTheExportAndAppliesNothing) {
    Launch launch;
    launch.writeExport(fullExport());
    launch.platform.alerts().answerWith("Начать с нуля");

    launch.importer.offerIfAvailable();

    // The offer is the only alert. Declining is a complete answer: no result is shown, nothing is
    // stored and nothing is logged.
    EXPECT_EQ(launch.platform.alerts().messageTexts(),
              std::vector<std::string>{"Нашли вашу Tessik-установку"});
    EXPECT_FALSE(fs::exists(launch.exportPath()));
    EXPECT_TRUE(launch.platform.userDefaults().keys().empty());
    EXPECT_TRUE(launch.platform.log().lines().empty());
}

TEST_F(MigrationImporterTest, WithoutAnExportNothingIsShown) {
    Launch launch;
    // Having no export is the ordinary case, so it stays silent and has an outcome of its own,
    // distinct from a failure.
    launch.importer.offerIfAvailable();
    EXPECT_TRUE(launch.platform.alerts().shown().empty());
    EXPECT_EQ(launch.importer.importPayload(), MigrationOutcome::noExport());
}

TEST_F(MigrationImporterTest, NewerVersionsAreRefusedBeforeTheirOtherKeysAreReadAndKeepTheFile) {
    struct Case {
        const char* name;
        std::function<void(json::Value&)> change;
        std::int64_t found;
    };
    // Each change is made to an otherwise valid export. In the second case `settings` is text and
    // a required date is missing, which would make a version 1 file unreadable, so the version has
    // to be judged before anything else is looked at.
    const Case cases[] = {
        {"version 2", [](json::Value& v) { v["version"] = 2; }, 2},
        // Mended: read whole first, a newer layout would have been called unreadable and set
        // aside instead of asking for an update.
        {"version 3 with settings of another shape",
         [](json::Value& v) {
             v["version"] = 3;
             v["settings"] = "elsewhere";
             v.erase("exportedAt");
         },
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Launch launch;
        auto exported = fullExport();
        c.change(exported);
        launch.writeExport(exported);
        // Taken before the offer, to show that the file is left untouched. The alert asks for an
        // update, and the updated program will need the export.
        const auto bytes = test::fileBytes(launch.exportPath());

        launch.acceptOffer();

        const auto& result = launch.lastAlert();
        EXPECT_EQ(result.messageText, "Не получилось перенести");
        EXPECT_EQ(result.informativeText,
                  "У вас более новый формат экспорта (v" + std::to_string(c.found) +
                      ", мы поддерживаем v1). Обновите Dravik до последней версии.");
        EXPECT_EQ(result.buttons, std::vector<std::string>{"OK"});
        EXPECT_TRUE(launch.platform.userDefaults().keys().empty());
        EXPECT_EQ(test::fileBytes(launch.exportPath()), bytes);
        // A newer version is reported to the user only. It is not logged as an error, unlike an
        // unreadable file.
        EXPECT_TRUE(launch.platform.log().lines().empty());
    }
}

TEST_F(MigrationImporterTest, VersionsBelowTwoAreRead) {
    // The version check is an upper limit and not a test for equality with 1, so 0 and -1 pass and
    // are read in the version 1 layout.
    for (const std::int64_t version : {1, 0, -1}) {
        SCOPED_TRACE(version);
        Launch launch;
        auto exported = fullExport();
        exported["version"] = version;
        launch.writeExport(exported);
        EXPECT_EQ(launch.importer.importPayload(), MigrationOutcome::imported());
    }
}

TEST_F(MigrationImporterTest, UnreadableExportsApplyNothingAndAreSetAsideNotDeletedMended) {
    // Makes one change to a complete export and encodes it, so a refusal can only come from that
    // change.
    const auto changed = [](std::function<void(json::Value&)> change) {
        auto exported = fullExport();
        change(exported);
        return json::encode(exported);
    };
    struct Case {
        const char* name;
        std::string text;
    };
    // One bad field is enough to refuse the whole file. Types are strict: 1.5 is not cut down to
    // 1, "1" is not taken for a number, and a date needs a time zone and no fractional seconds. A
    // number among the use cases is refused as well, whereas a use case with an unknown name is
    // merely skipped, as a later test shows.
    const Case cases[] = {
        {"not JSON", "{\"version\": 1,"},
        {"an array", "[1]"},
        {"no version", changed([](auto& v) { v.erase("version"); })},
        {"version as text", changed([](auto& v) { v["version"] = "1"; })},
        {"version 1.5", changed([](auto& v) { v["version"] = 1.5; })},
        {"no exportedAt", changed([](auto& v) { v.erase("exportedAt"); })},
        {"no fromBundleId", changed([](auto& v) { v.erase("fromBundleId"); })},
        {"exportedAt with fractional seconds",
         changed([](auto& v) { v["exportedAt"] = "2025-03-01T10:15:30.123Z"; })},
        {"lastRequestAt with fractional seconds",
         changed([](auto& v) { v["settings"]["lastRequestAt"] = "2025-02-28T21:00:00.5Z"; })},
        {"exportedAt without a time zone",
         changed([](auto& v) { v["exportedAt"] = "2025-03-01T10:15:30"; })},
        {"bearerToken as a number", changed([](auto& v) { v["bearerToken"] = 5; })},
        {"no settings", changed([](auto& v) { v.erase("settings"); })},
        {"useCases holding a number", changed([](auto& v) {
             v["settings"]["useCases"] = json::Value::array({"ai", 1});
         })},
        {"totalRequests 1.5", changed([](auto& v) { v["settings"]["totalRequests"] = 1.5; })},
        {"useFnHotkey as text", changed([](auto& v) { v["settings"]["useFnHotkey"] = "no"; })},
        {"no onboardingCompleted",
         changed([](auto& v) { v["settings"].erase("onboardingCompleted"); })},
        // Well-formed, but larger than any export we expect.
        {"over 1 MB", changed([](auto& v) {
             // The padding alone is as long as the limit, so together with the other fields the
             // file exceeds it. The content is otherwise valid, so only the size can cause the
             // refusal.
             v["padding"] = std::string(MigrationImporter::maxExportBytes, 'x');
         })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Launch launch;
        launch.writeExportText(c.text);
        // A file from an earlier failure already occupies the place. The new one must replace it,
        // which the last check of the loop confirms by comparing the content.
        test::writeBytes(launch.setAsidePath(), "an older export");

        launch.acceptOffer();

        const auto& result = launch.lastAlert();
        EXPECT_EQ(result.messageText, "Не получилось перенести");
        EXPECT_EQ(result.informativeText,
                  "Файл переноса повреждён: не удалось распарсить migrate-drav.json");
        EXPECT_EQ(result.buttons, std::vector<std::string>{"Начать с нуля"});
        EXPECT_TRUE(launch.platform.log().contains(Level::error, unreadableLine));
        // Nothing may be applied by halves. Even when only the last setting is bad, the valid
        // fields before it leave no key behind.
        EXPECT_TRUE(launch.platform.userDefaults().keys().empty());
        EXPECT_FALSE(fs::exists(launch.exportPath()));
        EXPECT_EQ(test::fileBytes(launch.setAsidePath()), c.text);
    }
}

TEST_F(MigrationImporterTest, AFolderAtTheExportPathIsUnreadable) {
    Launch launch;
    // A folder does exist at the path, so the outcome is unreadable and not the one for a missing
    // export.
    fs::create_directories(launch.exportPath());
    EXPECT_EQ(launch.importer.importPayload(),
              MigrationOutcome::unreadable("не удалось распарсить migrate-drav.json"));
    EXPECT_TRUE(launch.platform.userDefaults().keys().empty());
}

TEST_F(MigrationImporterTest, UnrecognisedPresetQuitBehaviourAndUseCasesLeaveOrSkipOnlyThemselves) {
    struct Case {
        const char* name;
        const char* preset;
        const char* cmdQ;
        json::Value useCases;
        PipelinePreset expectedPreset;
        CmdQ expectedCmdQ;
        std::set<UseCase> expectedUseCases;
    };
    // The names are matched exactly, so "Fast" and "AI" are unknown. An unknown preset or quit
    // behaviour leaves the value set before the import, cheap and minimize. The use cases are
    // always replaced: unknown ones are dropped and repeats merge, so {"ai", "ai", "x"} becomes
    // {ai}, and {"x", "AI"} becomes an empty set rather than the earlier writing.
    const Case cases[] = {
        {"all known",
         "local",
         "quit",
         {"messengers"},
         PipelinePreset::local,
         CmdQ::quit,
         {UseCase::messengers}},
        {"capitalised preset and behaviour",
         "Fast",
         "Quit",
         {"ai"},
         PipelinePreset::cheap,
         CmdQ::minimize,
         {UseCase::ai}},
        {"unknown texts",
         "turbo",
         "",
         json::Value::array(),
         PipelinePreset::cheap,
         CmdQ::minimize,
         {}},
        {"repeats and strangers",
         "fast",
         "ask",
         {"ai", "ai", "x"},
         PipelinePreset::fast,
         CmdQ::ask,
         {UseCase::ai}},
        {"only strangers",
         "cheap",
         "minimize",
         {"x", "AI"},
         PipelinePreset::cheap,
         CmdQ::minimize,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Launch launch;
        // Known starting values, so that a setting left alone can be told from one that was
        // overwritten.
        launch.settings.setPreset(PipelinePreset::cheap);
        launch.settings.setCmdQBehavior(CmdQ::minimize);
        launch.settings.setUseCases({UseCase::writing});
        auto exported = fullExport();
        exported["settings"]["preset"] = c.preset;
        exported["settings"]["cmdQBehavior"] = c.cmdQ;
        exported["settings"]["useCases"] = c.useCases;
        launch.writeExport(exported);

        EXPECT_EQ(launch.importer.importPayload(), MigrationOutcome::imported());

        EXPECT_EQ(launch.settings.preset().get(), c.expectedPreset);
        EXPECT_EQ(launch.settings.cmdQBehavior().get(), c.expectedCmdQ);
        EXPECT_EQ(launch.settings.useCases().get(), c.expectedUseCases);
        EXPECT_FALSE(launch.settings.useFnHotkey().get());  // the rest is applied
        // The stored list is checked as well as the set in memory, since a repeated "ai" could
        // survive in the defaults unseen.
        auto stored = launch.platform.userDefaults().stringArrayValue("use_cases");
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->size(), c.expectedUseCases.size());
    }
}

TEST_F(MigrationImporterTest,
       EmptyOrAbsentTokenAndDeviceIdAndTokensWithControlCharactersAreNotApplied) {
    struct Case {
        const char* name;
        std::optional<json::Value> token;  // nullopt: key left out
        std::optional<json::Value> deviceId;
        bool tokenApplied;
        bool deviceIdApplied;
    };
    // A token with a control character is dropped, but the import still succeeds and the device id
    // beside it is applied. The NUL case passes its length of 5, or the string would end at the
    // NUL. The C1 character is the two bytes C2 85 in UTF-8, while the letter т in the last case
    // is D1 82. Looking for single bytes from 80 to 9F would refuse that letter too, so the check
    // has to go by characters.
    const Case cases[] = {
        {"left out", std::nullopt, std::nullopt, false, false},
        {"null", json::Value(nullptr), json::Value(nullptr), false, false},
        {"empty", json::Value(""), json::Value(""), false, false},
        {"line feed", json::Value("zq\nzq"), json::Value("d"), false, true},
        {"carriage return", json::Value("zq\rzq"), json::Value("d"), false, true},
        {"NUL", json::Value(std::string("zq\0zq", 5)), json::Value("d"), false, true},
        {"DEL",
         json::Value("zq\x7f"
                     "zq"),
         json::Value("d"), false, true},
        {"C1 next line",
         json::Value("zq\xc2\x85"
                     "zq"),
         json::Value("d"), false, true},
        {"tab", json::Value("zq\tzq"), json::Value("d"), false, true},
        {"plain", json::Value("zq-zq"), json::Value("d"), true, true},
        {"non-ASCII letters", json::Value("токен"), json::Value("d"), true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Launch launch;
        auto exported = fullExport();
        // Both keys are removed first and put back only if the case has a value, which keeps a
        // missing key apart from one that holds null.
        exported.erase("bearerToken");
        exported.erase("deviceId");
        if (c.token) exported["bearerToken"] = *c.token;
        if (c.deviceId) exported["deviceId"] = *c.deviceId;
        launch.writeExport(exported);

        EXPECT_EQ(launch.importer.importPayload(), MigrationOutcome::imported());

        auto& defaults = launch.platform.userDefaults();
        EXPECT_EQ(defaults.object("tessik_access_token").has_value(), c.tokenApplied);
        EXPECT_EQ(launch.account.accessToken().get().has_value(), c.tokenApplied);
        if (c.tokenApplied) {
            EXPECT_EQ(*launch.account.accessToken().get(), c.token->get<std::string>());
        }
        EXPECT_EQ(defaults.stringValue("tessik_device_id").optional(),
                  c.deviceIdApplied ? std::optional<std::string>("d") : std::nullopt);
        // Only a token that was really there and refused deserves an error line. One that is
        // missing, null or empty is skipped without a word.
        const bool rejected = c.token && c.token->is_string() &&
                              !c.token->get<std::string>().empty() && !c.tokenApplied;
        EXPECT_EQ(launch.linesStartingWith(Level::error, "Migration: the bearer token"),
                  rejected ? 1 : 0);
        // Each refused token contains "zq", so finding these letters in any line would mean that
        // part of the token was logged.
        for (const auto& line : launch.platform.log().texts())
            EXPECT_EQ(line.find("zq"), std::string::npos) << "the token reached the log";
    }
}

TEST_F(MigrationImporterTest, TheOldHistoryIsMergedIntoTheOneTheStoreAlreadyOpenedMended) {
    test::TempDir old;
    Launch launch;
    const auto now = launch.platform.clock().now();
    const auto shared = test::makeEntry("наша версия", test::secondsBefore(now, 60));
    // Our own entry goes in before the import, so the history is already open when the merge
    // begins and the merge has to work on that open store.
    launch.history.add(shared);

    // A copy with the same identity and another text, which forces the merge to choose between the
    // two versions.
    auto theirShared = shared;
    theirShared.text = "их версия";
    const auto onlyTheirs = test::makeEntry("из старого приложения", test::secondsBefore(now, 30));
    const auto source = old / "history.db";
    {
        // Lives in its own block so that the old database is closed before the importer opens the
        // same file.
        HistoryDB db(source);
        db.upsert(theirShared);
        db.upsert(onlyTheirs);
    }
    auto exported = fullExport();
    exported["historyDBPath"] = source.string();
    launch.writeExport(exported);

    launch.acceptOffer();

    EXPECT_EQ(launch.lastAlert().messageText, "Перенесли");
    const auto& listed = launch.history.entries.get();
    ASSERT_EQ(listed.size(), 2u);
    // The newest entry comes first: theirs is 30 seconds old, ours 60. The merged row is therefore
    // placed by its date and not appended at the end.
    EXPECT_EQ(listed[0], onlyTheirs);
    EXPECT_EQ(listed[1], shared);  // a row we hold is kept as ours
    // Reads the file past the store, to show that the merged row is on disk and not only in the
    // list in memory.
    test::RawDatabase ours(launch.platform.paths().dataDirectory() / "history.db");
    EXPECT_EQ(ours.integer("SELECT count(*) FROM entries;"), 2);
    // One and not two, since the shared entry was already held and does not count as merged.
    EXPECT_TRUE(launch.platform.log().contains(Level::info, "Migration: merged 1 history entries"));
    EXPECT_TRUE(launch.platform.log().contains(Level::info, importedLine));
    EXPECT_FALSE(fs::exists(launch.exportPath()));
}

TEST_F(MigrationImporterTest, AHistoryPathNamingNoFileMergesNothingAndStillSaysPerenesli) {
    test::TempDir old;
    // No path, an empty path and a path to a file that is gone. In all three there is simply no
    // old history, so the import counts as a full success and the export is deleted.
    for (const std::optional<std::string>& path :
         {std::optional<std::string>(), std::optional<std::string>(""),
          std::optional<std::string>((old / "gone.db").string())}) {
        SCOPED_TRACE(path.value_or("(absent)"));
        Launch launch;
        auto exported = fullExport();
        if (path) exported["historyDBPath"] = *path;
        launch.writeExport(exported);

        launch.acceptOffer();

        EXPECT_EQ(launch.lastAlert().messageText, "Перенесли");
        EXPECT_EQ(launch.linesStartingWith(Level::info, "Migration: merged"), 0);
        EXPECT_TRUE(launch.history.entries.get().empty());
        EXPECT_FALSE(fs::exists(launch.exportPath()));
    }
}

TEST_F(MigrationImporterTest, AHistoryWeCannotReadKeepsTheExportAndSaysWhyWithSettingsApplied) {
    test::TempDir old;
    const auto otherSchema = old / "other.db";
    // A proper SQLite file that holds a different table. It opens without trouble, so the importer
    // has to look at the schema to refuse it.
    test::RawDatabase(otherSchema).exec("CREATE TABLE notes (id TEXT, body TEXT);");
    const auto folder = old / "folder.db";
    fs::create_directory(folder);
    const auto garbage = old / "garbage.db";
    test::writeBytes(garbage, "this is not a database, only text that fills a page or so");

    struct Case {
        const char* name;
        fs::path path;
        std::string reasonPrefix;
    };
    // The reason depends on how far the file gets: the first one opens and is found not to be a
    // history, the other two cannot be opened as one at all.
    const Case cases[] = {
        {"another schema", otherSchema,
         HistoryMergeError(HistoryMergeError::Kind::notAHistory).description()},
        {"a folder", folder, "Не удалось открыть файл истории"},
        {"not SQLite", garbage, "Не удалось открыть файл истории"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Launch launch;
        auto exported = fullExport();
        exported["historyDBPath"] = c.path.string();
        launch.writeExport(exported);
        // Read back at the end to prove that the export stays byte for byte the same.
        const auto bytes = test::fileBytes(launch.exportPath());

        launch.acceptOffer();

        const auto& result = launch.lastAlert();
        EXPECT_EQ(result.messageText, "Аккаунт и настройки перенесены");
        const std::string opening = "Историю не удалось скопировать (" + c.reasonPrefix;
        // The message is an opening, a reason and a closing. The reason may go on after the prefix
        // known here, so the two ends are compared separately and the middle is left free.
        EXPECT_EQ(result.informativeText.rfind(opening, 0), 0u) << result.informativeText;
        const std::string closing = "), но аккаунт и настройки на месте.";
        // Without this check a shorter text would make the unsigned subtraction below wrap around,
        // and substr() would throw instead of giving a readable failure.
        ASSERT_GE(result.informativeText.size(), closing.size());
        EXPECT_EQ(result.informativeText.substr(result.informativeText.size() - closing.size()),
                  closing);
        EXPECT_EQ(result.buttons, std::vector<std::string>{"OK"});
        // Once while importing, once when the outcome is shown.
        EXPECT_EQ(launch.linesStartingWith(Level::error, copyFailedPrefix), 2);
        // The line that claims history was imported too must not appear after a partial import.
        EXPECT_FALSE(launch.platform.log().contains(Level::info, importedLine));

        // The history is a separate step, so its failure does not undo the settings, the token and
        // the device id.
        EXPECT_FALSE(launch.settings.useFnHotkey().get());
        EXPECT_EQ(launch.account.accessToken().get(), std::optional<std::string>("tessik-token-1"));
        EXPECT_EQ(launch.platform.userDefaults().stringValue("tessik_device_id").valueOr(""),
                  "device-42");
        // Unlike after a full success, the export stays in place, because the history it points to
        // has not been taken over. It is not set aside either, since the file itself is readable.
        EXPECT_EQ(test::fileBytes(launch.exportPath()), bytes);
        EXPECT_FALSE(fs::exists(launch.setAsidePath()));
    }
}

TEST_F(MigrationImporterTest, APipeADeviceOrAHugeExportIsRefusedUnreadAndSetAside) {
    for (const auto& hostile : test::hostileFiles()) {
        SCOPED_TRACE(hostile.name);
        Launch launch;
        fs::create_directories(launch.exportPath().parent_path());
        // The limit is passed along so that the oversized file can be made to exceed it.
        hostile.make(launch.exportPath(), MigrationImporter::maxExportBytes);
        // Opening a pipe for reading normally blocks until someone writes to it, and a device may
        // never end. The kind and the size therefore have to be checked before the content is
        // read, and the bound of 10 seconds catches a slow read.
        const auto started = std::chrono::steady_clock::now();
        launch.acceptOffer();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
        EXPECT_EQ(launch.lastAlert().messageText, "Не получилось перенести");
        // A different line from the one for a parse failure: these files are turned away before
        // there is any text to parse.
        EXPECT_EQ(launch.linesStartingWith(Level::error, "Migration: cannot read the export: "), 1);
        EXPECT_TRUE(launch.platform.userDefaults().keys().empty());
        // symlink_status() looks at the entry itself and not at what it points to, so a link left
        // at the path would be noticed even if its target were missing.
        EXPECT_FALSE(fs::exists(fs::symlink_status(launch.exportPath())));
        fs::remove(launch.setAsidePath());
        fs::remove(launch.exportPath().string() + ".pipe");
    }
}

}  // namespace
}  // namespace drav
