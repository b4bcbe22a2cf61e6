/*
 * Runs the app delegate as a whole on a fake platform, from launch to quitting, and watches its
 * windows, tray icon, menus, alerts, log and analytics events. Preferences that should shape the
 * launch are written before launch(); later changes go through the settings or the app state, and
 * most tests then run the fake queue, since subscribers are told on a later turn. Quitting only
 * raises the quits counter, so a test can look at the state the delegate leaves behind. One test
 * also starts the real program, to check that a second start hands its URL to the running one.
 */
#include <sys/stat.h>

#include <QTest>
#include <QWidget>
#include <QWindow>
#include <unicode/uloc.h>

#include "account/YandexSignInDelegate.h"
#include "app/MainWindowController.h"
#include "app/WelcomeWindowController.h"
#include "core/AppState.h"
#include "core/RecordingCoordinator.h"
#include "core/SettingsStore.h"
#include "history/HistoryStore.h"
#include "platform/AppURL.h"
#include "platform/BrowserWebAuthSession.h"
#include "platform/InstanceChannel.h"
#include "platform/NotificationCenter.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/XvfbServer.h"

namespace drav {
namespace {

using platform::json::Value;
using Behavior = SettingsStore::CmdQBehavior;
using AppDelegateTest = test::AppDelegateFixture;

// One launch: what an earlier run left in the preferences (nullopt means the key is absent), the
// bundle now starting, and the event it should cause.
struct BookkeepingCase {
    const char* name;
    std::optional<std::string> lastVersion, lastBuild;
    BundleInfo bundle;
    std::optional<Value> updated;  // the "app_updated" properties, none when not sent
};

TEST_F(AppDelegateTest, VersionBookkeepingSendsAppUpdatedOnlyAfterAStoredVersion) {
    // A stored version is what makes a launch count as an update. A new build of the same version
    // is enough (139 to 140), and a build or bundle value that is missing is reported as "unknown"
    // rather than holding the event back.
    const BookkeepingCase cases[] = {
        {"first launch", std::nullopt, std::nullopt, {"1.4.0", "140"}, std::nullopt},
        {"same version, new build", "1.4.0", "139", {"1.4.0", "140"},
         Value{{"from_version", "1.4.0"}, {"from_build", "139"}, {"to_version", "1.4.0"},
               {"to_build", "140"}}},
        {"stored version without build", "1.4.0", std::nullopt, {"1.4.0", "140"},
         Value{{"from_version", "1.4.0"}, {"from_build", "unknown"}, {"to_version", "1.4.0"},
               {"to_build", "140"}}},
        {"bundle without version keys", "1.4.0", "140", {"", ""},
         Value{{"from_version", "1.4.0"}, {"from_build", "140"}, {"to_version", "unknown"},
               {"to_build", "unknown"}}},
    };
    std::size_t launches = 0, requests = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& defaults = fake.userDefaults();
        // The previous row's launch stored its own version under these keys, so both are cleared
        // before the row sets its own.
        defaults.remove("tessik_last_seen_version");
        defaults.remove("tessik_last_seen_build");
        if (c.lastVersion) defaults.setString("tessik_last_seen_version", *c.lastVersion);
        if (c.lastBuild) defaults.setString("tessik_last_seen_build", *c.lastBuild);
        // Events from earlier rows stay in the record, so a new one shows as a rise in this count.
        const auto updatedBefore = events("app_updated").size();

        launch(c.bundle);
        ++launches;
        // Each launch sends app_launched, and app_updated where the row expects it. The running
        // total is 1, 3, 5 and 7 over the four rows.
        requests += c.updated ? 2 : 1;
        const auto launched = events("app_launched", requests);
        ASSERT_EQ(launched.size(), launches);
        EXPECT_EQ(launched.back()["event_properties"],
                  (Value{{"version", c.bundle.version()},
                         {"build", c.bundle.build()},
                         {"logged_in", false},
                         {"onboarding_completed", false}}));
        const auto updated = events("app_updated");
        if (c.updated) {
            ASSERT_EQ(updated.size(), updatedBefore + 1);
            EXPECT_EQ(updated.back()["event_properties"], *c.updated);
        } else {
            EXPECT_EQ(updated.size(), updatedBefore);
        }
        // The bundle's version and build are stored after every launch, whether or not an update
        // was reported; the next launch compares itself with them.
        EXPECT_EQ(*defaults.stringValue("tessik_last_seen_version"), c.bundle.version());
        EXPECT_EQ(*defaults.stringValue("tessik_last_seen_build"), c.bundle.build());
        // Drops this delegate so that the next row launches a new one. The fake preferences and
        // the recorded events live on.
        delegate.reset();
    }
}

TEST_F(AppDelegateTest, LaunchRunsItsStepsInOrderAndOpensOnboardingOnFirstRun) {
    launch();
    const auto lines = fake.log().texts();
    // Gives the index of the first log line with the prefix. A missing line yields -1, which would
    // pass as the smaller side of the comparisons below, so the lambda records the failure itself.
    auto at = [&](const std::string& prefix) {
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].starts_with(prefix)) return static_cast<long>(i);
        ADD_FAILURE() << "no log line " << prefix;
        return -1L;
    };
    EXPECT_EQ(at("App launched"), 0);
    EXPECT_LT(at("App launched"), at("Hotkey mode: "));
    EXPECT_LT(at("Hotkey mode: "), at("Launch at login: "));
    EXPECT_LT(at("Launch at login: "), at("Showing welcome window (first run)"));
    // The welcome window comes last: nothing may be logged after it during launch.
    EXPECT_EQ(at("Showing welcome window (first run)"), static_cast<long>(lines.size()) - 1);

    EXPECT_EQ(statusItem->icon(), platform::StatusItem::Icon::trayIcon);
    EXPECT_EQ(statusItem->menu().size(), 6u);
    EXPECT_EQ(updater->starts, 1) << "the updater starts with its controller";
    EXPECT_GT(fake.keyMonitor().globalMonitorCount(), 0u) << "the hotkey listens";
    ASSERT_NE(delegate->welcomeWindow()->window(), nullptr);
    EXPECT_TRUE(delegate->welcomeWindow()->window()->isVisible());
    // The main window is created on first use, so a first run that opens onboarding has none yet,
    // and no taskbar entry either.
    EXPECT_EQ(delegate->mainWindow()->window(), nullptr);
    EXPECT_FALSE(delegate->taskbarPresence().isShown());
}

// One quit request: the stored behaviour, the alert's answer if one is expected, and the outcome.
// "minimized" stands for three things together: the main window is hidden, showInDock is off and
// the taskbar entry is gone.
struct QuitCase {
    const char* name;
    Behavior behavior;
    std::optional<std::string> answer;  // the quit alert's button; none: no alert expected
    bool checkbox;
    bool quits;
    Behavior storedAfter;
    bool minimized;
};

TEST_F(AppDelegateTest, TerminateFollowsTheQuitBehaviour) {
    // The checkbox changes the stored behaviour only along with minimise or quit. Cancelling with
    // it ticked leaves "ask" in place, or a user who backed out would never be asked again.
    const QuitCase cases[] = {
        {"quit", Behavior::quit, std::nullopt, false, true, Behavior::quit, false},
        {"minimize", Behavior::minimize, std::nullopt, false, false, Behavior::minimize, true},
        {"ask, cancel with the checkbox", Behavior::ask, "Отмена", true, false, Behavior::ask,
         false},
        {"ask, minimise", Behavior::ask, "Свернуть в панель", false, false, Behavior::ask, true},
        {"ask, minimise and remember", Behavior::ask, "Свернуть в панель", true, false,
         Behavior::minimize, true},
        // The quit button quits, after storing the checkbox.
        {"ask, quit and remember", Behavior::ask, "Выйти", true, true, Behavior::quit, false},
        {"ask, quit", Behavior::ask, "Выйти", false, true, Behavior::ask, false},
    };
    launch();
    auto& settings = *delegate->appState()->settings();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings.setCmdQBehavior(c.behavior);
        // A minimised row leaves the window hidden and the setting off. Both are put back, and the
        // queue is drained before the request, so no delivery left over from this setup can mix
        // with its effects.
        settings.setShowInDock(true);
        fake.queue().runUntilIdle();
        delegate->mainWindow()->show();
        fake.alerts().clear();
        quits = 0;
        // Rows without an answer expect no alert, and the count of shown alerts below confirms it.
        if (c.answer) fake.alerts().answerWith(*c.answer, c.checkbox);

        delegate->terminate();
        // The taskbar entry follows showInDock through the queue, so the outcome can be read only
        // after the queue has run.
        fake.queue().runUntilIdle();

        EXPECT_EQ(fake.alerts().shown().size(), c.answer ? 1u : 0u);
        EXPECT_EQ(quits, c.quits ? 1 : 0);
        EXPECT_EQ(settings.cmdQBehavior().get(), c.storedAfter);
        EXPECT_EQ(*fake.userDefaults().stringValue("cmd_q_behavior"), rawValue(c.storedAfter));
        // The window stays visible in the quitting rows as well, because the counted quit does not
        // end the process.
        EXPECT_EQ(delegate->mainWindow()->window()->isVisible(), !c.minimized);
        EXPECT_EQ(settings.showInDock().get(), !c.minimized);
        EXPECT_EQ(delegate->taskbarPresence().isShown(), !c.minimized);
    }
}

TEST_F(AppDelegateTest, TheQuitAlertHasItsTextsAndAQuitRequestWhileItIsOpenIsIgnored) {
    launch();
    delegate->appState()->settings()->setCmdQBehavior(Behavior::ask);
    // Asks to quit again from inside the open alert. If that inner request were not ignored, it
    // would show an alert of its own and shown() would hold two.
    fake.alerts().whileOpen([this](const platform::Alerts::Alert&) { delegate->terminate(); });
    fake.alerts().answerWith("Отмена");
    delegate->terminate();
    ASSERT_EQ(fake.alerts().shown().size(), 1u) << "the request made while open asked nothing";
    const auto& alert = fake.alerts().shown()[0];
    EXPECT_EQ(alert.messageText, "Выйти из Tessik?");
    EXPECT_EQ(alert.informativeText,
              "Tessik живёт в панели. Если просто свернуть — горячая клавиша записи "
              "продолжит работать. Если выйти — записи не будут начинаться.");
    EXPECT_EQ(alert.buttons,
              (std::vector<std::string>{"Свернуть в панель", "Выйти", "Отмена"}));
    // An index into the buttons above: 0 is minimise, the choice that keeps the recording hotkey
    // working.
    EXPECT_EQ(alert.defaultButton, 0u);
    EXPECT_EQ(alert.checkboxTitle, "Не спрашивать в следующий раз");
    EXPECT_FALSE(alert.checkboxChecked);
    EXPECT_EQ(quits, 0);
}

TEST_F(AppDelegateTest, TheHudMenuHeadsWithTheUsageAndOpensTheSections) {
    UErrorCode status = U_ZERO_ERROR;
    // Copied into a string because the pointer belongs to ICU, and the default is about to change.
    const std::string previous = uloc_getDefault();
    // The header groups its digits by the default locale, so it is fixed here to get the same text
    // on any machine.
    uloc_setDefault("ru_RU", &status);
    launch();
    auto& settings = *delegate->appState()->settings();
    // These values make the header: 0.01 spent reads as 2 500 and three requests as "3 req".
    settings.setTotalSpentUSD(0.01);
    settings.setTotalRequests(3);

    delegate->showAppMenu();
    ASSERT_EQ(menus->shown().size(), 1u);
    const auto& menu = menus->shown()[0];
    std::vector<std::string> titles, keys;
    // Titles and keys are filled in step, so position n in both lists is the same entry.
    // Separators take a place too, with an empty key.
    for (const auto& entry : menu) {
        titles.push_back(entry.isSeparator ? "---" : entry.title);
        keys.push_back(entry.keyEquivalent);
    }
    EXPECT_EQ(titles, (std::vector<std::string>{
                          "Tessik · 2 500 ø · 3 req", "---", "Главная", "История", "Инсайты",
                          "Аккаунт", "Настройки", "---", "Онбординг…", "Проверить обновления…",
                          "---", "Выйти из Tessik"}));
    EXPECT_EQ(keys, (std::vector<std::string>{"", "", "", "h", "", "", ",", "", "", "", "", "q"}));
    EXPECT_FALSE(menu[0].action) << "the header is disabled";

    // The history entry leads to the home section; it has no section of its own.
    const std::pair<const char*, MainSection> opens[] = {{"Инсайты", MainSection::insights},
                                                        {"Аккаунт", MainSection::account},
                                                        {"Настройки", MainSection::settings},
                                                        {"История", MainSection::home},
                                                        {"Главная", MainSection::home}};
    for (const auto& [title, section] : opens) {
        // Starts from a section other than the expected one, so that an entry that does nothing
        // cannot pass: home when settings is expected, settings otherwise.
        delegate->appState()->setMainSection(MainSection::settings == section ? MainSection::home
                                                                               : MainSection::settings);
        ASSERT_TRUE(platform::FakeStatusItem::chooseIn(menu, title)) << title;
        EXPECT_EQ(delegate->appState()->mainSection().get(), section) << title;
        EXPECT_TRUE(delegate->mainWindow()->window()->isVisible());
    }
    ASSERT_TRUE(platform::FakeStatusItem::chooseIn(menu, "Проверить обновления…"));
    EXPECT_EQ(updater->userChecks, 1);
    // The header text is made when the menu opens, so a later request count does not reach the
    // menu already shown.
    settings.setTotalRequests(4);
    EXPECT_EQ(menus->shown()[0][0].title, "Tessik · 2 500 ø · 3 req") << "not updated while open";
    // The ICU default belongs to the whole process, so it is put back for the tests that follow.
    uloc_setDefault(previous.c_str(), &status);
}

TEST_F(AppDelegateTest, DockAndOnboardingSubscriptionsIgnoreTheCurrentValue) {
    launch();
    auto& settings = *delegate->appState()->settings();
    EXPECT_EQ(delegate->mainWindow()->window(), nullptr);

    settings.setShowInDock(false);  // the same value: nothing happens
    settings.setOnboardingCompleted(false);
    fake.queue().runUntilIdle();
    EXPECT_EQ(delegate->mainWindow()->window(), nullptr);

    // A real change, unlike the two above: it creates the main window and shows it along with the
    // taskbar entry.
    settings.setShowInDock(true);
    EXPECT_FALSE(delegate->taskbarPresence().isShown()) << "delivered on a later turn";
    fake.queue().runUntilIdle();
    EXPECT_TRUE(delegate->taskbarPresence().isShown());
    ASSERT_NE(delegate->mainWindow()->window(), nullptr);
    EXPECT_TRUE(delegate->mainWindow()->window()->isVisible());

    settings.setShowInDock(false);
    fake.queue().runUntilIdle();
    EXPECT_FALSE(delegate->taskbarPresence().isShown());
    // Turning the setting off hides the window but keeps the object, so window() is still valid
    // here.
    EXPECT_FALSE(delegate->mainWindow()->window()->isVisible());

    // Finishing onboarding opens the main window even with showInDock off. Only the change to true
    // does so: after the window is closed, going back to false leaves it closed.
    settings.setOnboardingCompleted(true);
    fake.queue().runUntilIdle();
    EXPECT_TRUE(delegate->mainWindow()->window()->isVisible());
    delegate->mainWindow()->window()->close();
    settings.setOnboardingCompleted(false);
    fake.queue().runUntilIdle();
    EXPECT_FALSE(delegate->mainWindow()->window()->isVisible());
}

TEST_F(AppDelegateTest, ReopenShowsTheMainWindowOnlyWithoutVisibleWindows) {
    // With onboarding marked as done before the launch, no welcome window opens, and the program
    // starts with nothing visible.
    fake.userDefaults().setBool("onboarding_done_v2", true);
    launch();
    EXPECT_FALSE(delegate->hasVisibleWindows());
    delegate->handleInstanceMessage("reopen");
    ASSERT_NE(delegate->mainWindow()->window(), nullptr);
    EXPECT_TRUE(delegate->mainWindow()->window()->isVisible());
    // The program lives on in the tray, so closing its last window must not end it.
    EXPECT_FALSE(delegate->applicationShouldTerminateAfterLastWindowClosed());

    delegate->mainWindow()->window()->close();
    // Any visible window counts, not just the main one. With the welcome window open, the second
    // "reopen" leaves the main window closed.
    delegate->openWelcomeAction();
    delegate->handleInstanceMessage("reopen");
    EXPECT_FALSE(delegate->mainWindow()->window()->isVisible()) << "the welcome window is up";
}

TEST_F(AppDelegateTest, HandedOverUrlsAreCheckedAndLoggedWithoutTheirQuery) {
    launch();
    std::vector<std::string> opened;
    // Stands in for the parts of the program that wait for a callback URL, and records what
    // reaches them.
    auto observer = fake.notificationCenter().addObserver(
        platform::openURLNotification, [&](const platform::NotificationCenter::Notification& n) {
            opened.push_back(std::any_cast<std::string>(n.userInfo.at("url")));
        });
    // One URL for each ground of refusal: another scheme, a control character, a byte that is not
    // UTF-8, and excess length (9 + 8192 = 8201 bytes).
    const std::string bad[] = {"https://example.org/", "dravik://x\n", "dravik://\xff",
                               "dravik://" + std::string(8 * 1024, 'a')};
    for (const auto& url : bad) delegate->handleInstanceMessage("url " + url);
    // A message is the word "url", a space and the address. The scheme matches in either case, and
    // listeners get the URL exactly as it was handed over.
    delegate->handleInstanceMessage("url dravik://oauth/yandex?code=secret#frag");
    delegate->handleInstanceMessage("url DRAVIK://oauth/yandex");
    EXPECT_EQ(opened, (std::vector<std::string>{"dravik://oauth/yandex?code=secret#frag",
                                                "DRAVIK://oauth/yandex"}));
    // The query can hold a sign-in code, so the log gets the URL only up to its path, while
    // listeners still receive all of it.
    for (const auto& line : fake.log().texts()) EXPECT_EQ(line.find("secret"), std::string::npos);
    EXPECT_TRUE(fake.log().contains(platform::Log::Level::info, "App: opened URL dravik://oauth/yandex"));
}

// The browser hands the sign-in callback to a second start of the real program, which passes it
// to the running one: here, this process, listening as the program's shell does.
TEST_F(AppDelegateTest, ASignInCallbackGivenToASecondStartReachesTheWaitingYandexFlow) {
    test::TempDir runtime;
    // The XDG rules ask for a runtime directory that only its owner can use, hence mode 0700.
    ASSERT_EQ(chmod(runtime.path().c_str(), 0700), 0);
    test::ScopedEnvironment runtimeDir("XDG_RUNTIME_DIR", runtime.path().string());
    // For the sanitizer build's second start: leaks of system libraries are not ours to mend.
    test::ScopedEnvironment leaks("LSAN_OPTIONS", "suppressions=" DRAV_LSAN_SUPPRESSIONS);
    std::string error;
    const auto folder = platform::InstanceChannel::folder(&error);
    ASSERT_TRUE(folder) << error;
    // Claiming the folder makes this process the running instance. The program started later
    // inherits XDG_RUNTIME_DIR, looks in the same folder and passes its URL on.
    const auto channel = platform::InstanceChannel::claim(*folder);
    ASSERT_NE(channel, nullptr);
    launch();
    // Listening starts after launch(), because the handler uses the delegate as soon as a message
    // arrives.
    ASSERT_TRUE(channel->listen(fake.queue(), [this](const std::string& message) {
        delegate->handleInstanceMessage(message);
    }));

    // The browser-based sessions replace the fake ones before the flow starts. The workspace stays
    // fake, so the sign-in page is recorded as an opened URL.
    fake.platform().webAuthSessions = std::make_shared<platform::BrowserWebAuthSessionFactory>();
    std::vector<std::string> codes;
    int failures = 0;
    YandexSignInDelegate yandex([&](std::string code) { codes.push_back(std::move(code)); },
                                [&](std::exception_ptr) { ++failures; });
    yandex.start();
    ASSERT_EQ(fake.workspace().openedURLs().size(), 1u) << "the sign-in page in the browser";

    // Starts the program with a callback URL and waits for that URL to show up in this process.
    // The message comes from another process, so the queue runs until the log has one more
    // matching line; running it until idle could end before the message is there. The last run
    // lets the listeners finish.
    auto secondStart = [&](const std::string& state) {
        const auto opened = [this] {
            std::size_t count = 0;
            for (const auto& line : fake.log().texts())
                count += line.starts_with("App: opened URL dravik://oauth/yandex");
            return count;
        };
        const auto before = opened();
        EXPECT_EQ(test::runProgram({DRAV_BINARY,
                                    "dravik://oauth/yandex?code=c0de-42&state=" + state}),
                  0);
        EXPECT_TRUE(fake.queue().runUntil([&] { return opened() == before + 1; }));
        fake.queue().runUntilIdle();
    };
    // A callback whose state is not this flow's must be ignored, not treated as a failure, or any
    // stray URL could end a sign-in that is still waiting.
    secondStart("0123456789abcdef0123456789abcdef");
    EXPECT_TRUE(codes.empty()) << "another flow's callback";
    EXPECT_EQ(failures, 0) << "the flow waits on";

    secondStart(yandex.state());
    // Both callbacks carried the same code, so exactly one entry shows that the first was dropped
    // rather than kept for later.
    EXPECT_EQ(codes, std::vector<std::string>{"c0de-42"});
    EXPECT_EQ(failures, 0);
    for (const auto& line : fake.log().texts()) EXPECT_EQ(line.find("c0de"), std::string::npos);
}

TEST_F(AppDelegateTest, TheStatusIconFollowsTheRecordingState) {
    using State = AppState::RecordingState;
    using Icon = platform::StatusItem::Icon;
    // An error shows its icon with or without a text. The idle row comes last to check that the
    // normal icon returns after an error.
    const std::pair<State, Icon> cases[] = {
        {State::recording(), Icon::recording},
        {State::processing(), Icon::processing},
        {State::error("Слишком тихо"), Icon::error},
        {State::error(""), Icon::error},
        {State::idle(), Icon::trayIcon},
    };
    launch();
    for (const auto& [state, icon] : cases) {
        SCOPED_TRACE(state.description());
        delegate->appState()->setRecordingState(state);
        fake.queue().runUntilIdle();
        EXPECT_EQ(statusItem->icon(), icon);
    }
}

TEST_F(AppDelegateTest, TheStatusMenuChoosesFromTheTray) {
    fake.userDefaults().setBool("onboarding_done_v2", true);
    // With "minimize" stored, the quit item at the end acts without an alert to answer.
    fake.userDefaults().setString("cmd_q_behavior", "minimize");
    launch();
    std::vector<std::string> titles;
    for (const auto& entry : statusItem->menu()) titles.push_back(entry.isSeparator ? "---" : entry.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Запись (зажми горячую клавишу)", "---",
                                                "Открыть Tessik…", "Проверить обновления…", "---",
                                                "Выйти из Tessik"}));
    // Positions count the separators, so 2 is the entry that opens the window and 5 is quit.
    EXPECT_EQ(statusItem->menu()[2].keyEquivalent, ",");
    EXPECT_EQ(statusItem->menu()[5].keyEquivalent, "q");
    ASSERT_TRUE(statusItem->choose("Открыть Tessik…"));
    EXPECT_TRUE(delegate->mainWindow()->window()->isVisible());
    ASSERT_TRUE(statusItem->choose("Проверить обновления…"));
    EXPECT_EQ(updater->userChecks, 1);
    // The tray's quit item follows the stored quit behaviour, so here it hides the window instead
    // of ending the program.
    ASSERT_TRUE(statusItem->choose("Выйти из Tessik"));
    EXPECT_EQ(quits, 0) << "minimize does not quit";
    EXPECT_FALSE(delegate->mainWindow()->window()->isVisible());
}

// The tray's quit item, once the alert is answered, takes the way a quit signal takes: the
// recording in progress is kept for a retry before the program ends.
TEST_F(AppDelegateTest, TheQuitItemDuringARecordingKeepsItForARetry) {
    fake.userDefaults().setBool("onboarding_done_v2", true);
    launch();
    delegate->recordingCoordinator()->toggleRecording();
    fake.queue().runUntilIdle();
    // The recorder is made only when a recording starts, so there is none to take until the queue
    // has run.
    ASSERT_NE(fake.audioRecorderFactory().last(), nullptr);
    auto& mic = *fake.audioRecorderFactory().last();
    mic.setLevel(-10);
    // Moves the fake clock on by 3.5 seconds, giving the recording a length without a real wait.
    fake.queue().advance(3.5);
    // The path is kept now because quitting moves the audio elsewhere, and the old place has to be
    // checked afterwards.
    const auto recording = mic.file();
    ASSERT_TRUE(std::filesystem::exists(recording));

    fake.alerts().answerWith("Выйти");
    ASSERT_TRUE(statusItem->choose("Выйти из Tessik"));
    fake.queue().runUntilIdle();
    EXPECT_EQ(quits, 1);
    const auto entries = delegate->appState()->history()->entries.get();
    // Stops before entries[0] is read if the recording did not reach the history.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].errorMessage,
              "Диктовка прервана: программа закрылась. Жми «Распознать ещё раз» в истории.");
    ASSERT_TRUE(entries[0].audioPath.has_value());
    // The entry must point into the lasting audio folder: a retry needs the file after the program
    // has closed, and the temporary recording is gone by then.
    EXPECT_EQ(std::filesystem::path(*entries[0].audioPath).parent_path(),
              fake.paths().audioDirectory());
    EXPECT_TRUE(std::filesystem::exists(*entries[0].audioPath));
    EXPECT_FALSE(std::filesystem::exists(recording)) << "nothing stays in the temporary folder";
}

TEST_F(AppDelegateTest, WindowShortcutsAreCtrlKeysAndTheMainMenuARecorderChecks) {
    // With "quit" stored, Ctrl+Q at the end quits at once instead of opening an alert.
    fake.userDefaults().setString("cmd_q_behavior", "quit");
    launch();
    std::vector<std::string> items;
    for (const auto& item : delegate->mainMenuItems()) {
        EXPECT_EQ(item.keyEquivalentModifierMask, platform::LocalEvent::control);
        items.push_back(item.title + " " + item.keyEquivalent);
    }
    EXPECT_EQ(items, (std::vector<std::string>{"Выйти из Tessik q", "История h", "Настройки ,"}));

    delegate->mainWindow()->show();
    // windowHandle() is null until the native window exists, so the window is shown first.
    QWindow* window = delegate->mainWindow()->window()->windowHandle();
    QTest::keyClick(window, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(delegate->appState()->mainSection().get(), MainSection::settings);
    // Ctrl+H comes after the switch to settings, so reaching home is a visible change.
    QTest::keyClick(window, Qt::Key_H, Qt::ControlModifier);
    EXPECT_EQ(delegate->appState()->mainSection().get(), MainSection::home);
    QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 1);
}

TEST_F(AppDelegateTest, AFoundUpdateIsReportedWithTheCurrentBuild) {
    // An empty bundle makes the current version and build read "unknown" in the event below.
    launch({"", ""});
    updater->announce({"1.5.0", "150", "https://example.org/download"});
    fake.queue().runUntilIdle();
    // The result is not needed: this call takes account of the launch's own request, the first, so
    // that the update event is looked for as the second.
    events("app_launched", 1);
    const auto shown = events("update_available_shown", 2);
    ASSERT_EQ(shown.size(), 1u);
    // The download address given to announce() is not part of the event.
    EXPECT_EQ(shown[0]["event_properties"],
              (Value{{"current_version", "unknown"}, {"current_build", "unknown"},
                     {"new_version", "1.5.0"}, {"new_build", "150"}}));
}

}  // namespace
}  // namespace drav
