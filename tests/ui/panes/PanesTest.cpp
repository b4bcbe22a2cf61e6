/*
 * Runs the insights and account panes on an AppState over a fake platform, where the test controls
 * the clock, the task queue and the alerts. A test shows a pane in a host window, changes a store
 * or presses a button, calls settle() to let the queued redraw happen, then reads labels, alerts
 * and files. The fixtures build on each other: PaneTest for windows and time, AccountPaneTest for
 * sign-in, WipeTest for a history with audio files. Screenshots are checked only for having been
 * written.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLocale>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include "account/AccountStore.h"
#include "account/AnalyticsService.h"
#include "base/Calendar.h"
#include "core/AppState.h"
#include "history/HistoryStore.h"
#include "history/InsightsStore.h"
#include "hud/Theme.h"
#include "platform/fake/FakePlatform.h"
#include "tests/account/AccountTestServer.h"
#include "tests/history/HistoryTestSupport.h"
#include "tests/support/ScopedEnvironment.h"
#include "ui/panes/InlineLoginFormWidget.h"
#include "ui/panes/InsightsPane.h"
#include "ui/panes/TessikAccountPane.h"

namespace drav {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using test::makeEntry;

// Members are built in order and destroyed in reverse: the platform, zone and server stand before
// AppState is made and outlast it.
class PaneTest : public testing::Test {
protected:
    PaneTest() {
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        // The analytics service is shared by the whole process, so it has to be given this test's
        // account.
        AnalyticsService::shared().setAccount(appState->account());
    }
    ~PaneTest() override {
        // The window goes first, as its pane was built on appState. The shared service is reset
        // here because appState is destroyed only after this body, and the service must not be
        // left with an account that no longer exists.
        host.reset();
        AnalyticsService::resetShared();
        QLocale::setDefault(previousLocale);
    }

    // The fake clock stands still between a test's own advances, so times can be compared exactly.
    Insights::Date now() { return platform.clock().now(); }

    // The pane in a window of the main window's size, on the theme's ground.
    template <class Pane>
    Pane* show() {
        // A new host replaces the old one, which deletes the pane inside it; a pointer from an
        // earlier show() must not be used again.
        host = std::make_unique<QWidget>();
        host->setAutoFillBackground(true);
        QPalette palette = host->palette();
        palette.setColor(QPalette::Window, themeBackground());
        host->setPalette(palette);
        // The host is the pane's parent and owns it, so the caller gets a plain pointer and
        // deletes nothing.
        auto* pane = new Pane(*appState, host.get());
        host->resize(1240, 820);
        pane->resize(1240, 820);
        host->show();
        QApplication::processEvents();
        return pane;
    }

    // Runs the turns queued by the stores' changes, then Qt's own; the replaced views go.
    void settle() {
        // The order matters: queued redraws may replace views, which then wait for deletion.
        // processEvents() does not deliver DeferredDelete outside an event loop, so it is sent by
        // hand; without it findChild could still return a widget that has been replaced.
        platform.queue().runUntilIdle();
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void screenshot(QWidget* pane, const QString& name) {
        // One round per level of nesting, since handling a layout request may post another one to
        // the parent.
        for (int level = 0; level < 8; ++level)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // heightForWidth() is -1 for a widget whose height does not depend on its width, so
        // sizeHint() steps in. 820 is the least height, so a short pane keeps the window's size.
        const int height =
            std::max(820, pane->heightForWidth(1240) > 0 ? pane->heightForWidth(1240)
                                                         : pane->sizeHint().height());
        host->resize(1240, height);
        pane->resize(1240, height);
        QApplication::processEvents();
        const QString dir = DRAV_SCREENSHOT_DIR;
        QDir().mkpath(dir);
        // The host is grabbed, not the pane, so the theme's ground is in the picture.
        ASSERT_TRUE(host->grab().save(dir + "/" + name + ".png")) << name.toStdString();
    }

    QString labelText(QWidget* pane, const char* name) {
        auto* label = pane->findChild<QLabel*>(name);
        // The marker tells a missing label from one with empty text.
        return label ? label->text() : QString("<none>");
    }

    // Takes the default locale while the members are built, before the constructor body replaces
    // it.
    const QLocale previousLocale;
    platform::FakePlatform platform;
    test::ScopedTimeZone zone{"MSK-3"};
    test::AccountTestServer server;
    std::unique_ptr<AppState> appState = std::make_unique<AppState>();
    std::unique_ptr<QWidget> host;
};

// Makes a full snapshot of fixed figures. Only the time and the total vary, and the total is not
// the sum of the heatmap. There are sixteen top words, one more than the fifteen chips that
// frequentWords keeps, so the last one is dropped.
Insights snapshot(Insights::Date generatedAt, std::int64_t totalWords) {
    Insights insights;
    insights.generatedAt = generatedAt;
    insights.totalWords = totalWords;
    insights.avgWordsPerMinute = 118.4;
    insights.daysUsed = 12;
    insights.categoryBreakdown = {
        {"messages", 40}, {"docs", 25}, {"code", 20}, {"ideas", 10}, {"other", 5}};
    insights.topWords = {{"проект", 31}, {"сегодня", 27}, {"нужно", 22}, {"завтра", 19},
                         {"письмо", 14}, {"встреча", 12}, {"код", 11},   {"задача", 9},
                         {"отчёт", 8},   {"клиент", 7},   {"релиз", 6},  {"дизайн", 5},
                         {"тест", 4},    {"созвон", 3},   {"идея", 3},   {"лишнее", 1}};
    // Keys go back day by day in the local zone, so words[0] lands on the snapshot's own day. The
    // zone must already be set when this is called.
    const auto day = [&](int back) {
        return platform::dayKey(*platform::localDay(generatedAt - hours(24 * back)));
    };
    const std::int64_t words[] = {120, 0,  340, 80,  0,   510, 260, 90, 0,   0, 45, 300, 150, 0,
                                  220, 60, 0,   410, 180, 75,  0,   30, 260, 0, 95, 140, 380, 200};
    for (int back = 0; back < 28; ++back) insights.heatmap[day(back)] = words[back];
    return insights;
}

TEST_F(PaneTest, AnHourOldSnapshotIsKeptOneSecondMoreIsRebuilt) {
    auto& store = *appState->insights();
    // Exactly 3600 seconds old is still fresh; at 3601 the next visit rebuilds.
    const auto made = now() - seconds(3600);
    store.insights = snapshot(made, 5000);
    auto* pane = show<InsightsPane>();
    EXPECT_EQ(store.insights.get()->generatedAt, made);
    EXPECT_EQ(labelText(pane, "updated"), "Обновлено 1 час назад");

    platform.clock().advance(seconds(1));
    // The age is looked at when the pane is shown, so hiding and showing it again makes the visit.
    pane->hide();
    pane->show();  // a new visit
    EXPECT_EQ(store.insights.get()->generatedAt, now());

    // Within the hour the button changes nothing, however often it is pressed.
    platform.clock().advance(seconds(1800));
    // Lets the pane redraw for the rebuilt snapshot, so the button found below is the one now in
    // place.
    settle();
    auto* button = pane->findChild<QAbstractButton*>();
    ASSERT_NE(button, nullptr);
    button->click();
    platform.clock().advance(seconds(60));
    button->click();
    // 1800 + 60 seconds have passed since the rebuild, so neither press made a new snapshot.
    EXPECT_EQ(store.insights.get()->generatedAt, now() - seconds(1860));
}

// Changes reach the pane on a later turn, once however many came; the age is worked out anew.
TEST_F(PaneTest, RedrawsOncePerTurnAfterTheStoreChanged) {
    auto& store = *appState->insights();
    store.insights = snapshot(now(), 5000);
    auto* pane = show<InsightsPane>();
    EXPECT_EQ(labelText(pane, "updated"), "Обновлено сейчас");
    EXPECT_TRUE(pane->model().showsStatistics);

    // Two changes in a row, of which the last is what settle() brings to the pane. The label read
    // before that still has the old text, so the pane did not redraw inside the assignment. The
    // 26-hour-old snapshot is not rebuilt, since the pane was not shown anew.
    store.insights = snapshot(now() - minutes(5), 5000);
    store.insights = snapshot(now() - hours(26), 0);
    EXPECT_EQ(labelText(pane, "updated"), "Обновлено сейчас");
    settle();
    EXPECT_EQ(labelText(pane, "updated"), "Обновлено вчера");
    EXPECT_FALSE(pane->model().showsStatistics);

    store.clear();
    settle();
    // Without a snapshot there is neither an update line nor a button.
    EXPECT_EQ(labelText(pane, "updated"), "<none>");
    EXPECT_EQ(pane->findChild<QAbstractButton*>(), nullptr);
}

TEST_F(PaneTest, InsightsScreenshots) {
    auto& store = *appState->insights();
    // Five minutes old, so showing the pane keeps it. A snapshot more than an hour old would be
    // replaced by statistics from the empty history.
    store.insights = snapshot(now() - minutes(5), 48'230);
    auto* full = show<InsightsPane>();
    settle();
    screenshot(full, "insights-full");
    // The first window is closed before the store is cleared, so it takes no part in what follows.
    host.reset();

    store.clear();
    auto* empty = show<InsightsPane>();
    settle();
    // Showing it rebuilt the statistics from an empty history: a snapshot without words, so the
    // update line and the button stand over the empty card.
    ASSERT_TRUE(store.insights.get());
    EXPECT_EQ(store.insights.get()->totalWords, 0);
    EXPECT_FALSE(empty->model().showsStatistics);
    EXPECT_EQ(labelText(empty, "updated"), "Обновлено сейчас");
    screenshot(empty, "insights-empty");
}

// Two characters are taken from the end, or fewer when the phone is shorter. An empty phone gives
// an empty text; the question mark stands for a missing user.
TEST(TessikAccountPaneAvatar, LastTwoCharactersOfThePhone) {
    const auto user = [](const char* phone) {
        TessikAPI::UserDTO dto;
        dto.phone = phone;
        return std::optional(dto);
    };
    EXPECT_EQ(TessikAccountPane::avatarText(user("+79991234567")), "67");
    EXPECT_EQ(TessikAccountPane::avatarText(user("7")), "7");
    EXPECT_EQ(TessikAccountPane::avatarText(user("")), "");
    EXPECT_EQ(TessikAccountPane::avatarText(std::nullopt), "?");
}

class AccountPaneTest : public PaneTest {
protected:
    // May be called before or after show(); in the second case the pane changes only after
    // settle().
    void signIn() {
        TessikAPI::UserDTO user;
        user.id = 7;
        user.phone = "+79991234567";
        appState->account()->signIn("token-1", user);
    }
    // The card has no meta-object of its own, so findChild cannot tell it from any widget.
    bool showsForm(QWidget* pane) {
        for (QWidget* child : pane->findChildren<QWidget*>())
            if (dynamic_cast<InlineLoginFormWidget*>(child)) return true;
        return false;
    }
    // Null when the pane has no such button, which is how the tests see that the cards are absent.
    QAbstractButton* button(QWidget* pane, const char* name) {
        return pane->findChild<QAbstractButton*>(name);
    }
};

TEST_F(AccountPaneTest, SwitchesBetweenTheFormAndTheCardsInPlace) {
    // A token whose user record has not come yet is not signed in.
    appState->account()->setAccessToken("token-0");
    auto* pane = show<TessikAccountPane>();
    EXPECT_TRUE(showsForm(pane));
    EXPECT_EQ(button(pane, "clearHistory"), nullptr);
    screenshot(pane, "account-signed-out");

    // The pane object stays the same: sign-in swaps its content, and the old form is gone once
    // settle() has run.
    signIn();
    settle();
    EXPECT_FALSE(showsForm(pane));
    EXPECT_EQ(labelText(pane, "phone"), "+79991234567");
    ASSERT_NE(button(pane, "clearHistory"), nullptr);
    screenshot(pane, "account-signed-in");
}

TEST_F(AccountPaneTest, SignOutAsksAndOnlyTheSecondButtonSignsOut) {
    signIn();
    auto* pane = show<TessikAccountPane>();
    // The answer has to be in place before the press that opens the alert.
    platform.alerts().answerWith("Отмена");
    button(pane, "signOut")->click();
    settle();
    ASSERT_EQ(platform.alerts().shown().size(), 1u);
    const auto& alert = platform.alerts().shown()[0];
    EXPECT_EQ(alert.messageText, "Выйти из аккаунта?");
    EXPECT_EQ(alert.informativeText, "Придётся войти заново и повторно подтвердить номер.");
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Отмена", "Выйти"}));
    // Cancel is the default button, so accepting the default keeps the user signed in.
    EXPECT_EQ(alert.defaultButton, 0u);
    EXPECT_TRUE(alert.activateApplication);
    settle();
    EXPECT_TRUE(appState->account()->isSignedIn());
    EXPECT_FALSE(showsForm(pane));

    platform.alerts().answerWith("Выйти");
    button(pane, "signOut")->click();
    settle();
    EXPECT_FALSE(appState->account()->isSignedIn());
    EXPECT_TRUE(showsForm(pane));
    // The event reaches the test server through the shared analytics service, which the fixture
    // gave this account. Null would mean that no such event came.
    const auto event = server.waitForEvent("logout");
    ASSERT_FALSE(event.is_null());
}

// The account record may change while the question is open; the cards are rebuilt under the
// alert (its modal loop runs the queue and drops the old views, the pressed button too), and the
// answer still signs out.
TEST_F(AccountPaneTest, CardsRebuiltWhileTheAlertIsOpenAreNoHarm) {
    signIn();
    auto* pane = show<TessikAccountPane>();
    platform.alerts().whileOpen([&](const platform::Alerts::Alert&) {
        TessikAPI::UserDTO renewed;
        renewed.id = 7;
        renewed.phone = "+79990000011";
        appState->account()->signIn("token-2", renewed);
        platform.queue().runUntilIdle();
        // Sent by hand inside the alert, so the pressed button is deleted while its click is still
        // being handled. Left to settle(), the deletion would come after the answer and the case
        // would prove nothing.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
    platform.alerts().answerWith("Выйти");
    button(pane, "signOut")->click();
    settle();
    EXPECT_FALSE(appState->account()->isSignedIn());
    EXPECT_TRUE(showsForm(pane));
}

class WipeTest : public AccountPaneTest {
protected:
    // Starts from three entries, one, two and three minutes old, of which the middle one carries
    // an error and an audio file. The orphan is an audio file that no entry names. Entries are
    // added before recompute(), so that the statistics are made from them.
    WipeTest() {
        auto& history = *appState->history();
        for (int i = 0; i < 3; ++i) {
            auto entry = makeEntry("запись номер " + std::to_string(i), now() - minutes(i + 1));
            if (i == 1) {
                entry.errorMessage = "сбой";
                entry.audioPath = savedAudio("tessik-1.m4a").string();
            }
            history.add(entry);
        }
        orphan = savedAudio("tessik-orphan.m4a");
        appState->insights()->recompute();
        signIn();
    }

    fs::path savedAudio(const std::string& name) {
        const fs::path dir = platform.paths().audioDirectory();
        fs::create_directories(dir);
        const fs::path path = dir / name;
        // The temporary stream closes at once, so the file is complete when its path is returned.
        std::ofstream(path) << "aac";
        return path;
    }

    // Counts in the database itself, so a list emptied only in memory does not pass for a wipe.
    std::int64_t rows() { return appState->history()->db()->count(); }

    void clickClear(TessikAccountPane* pane, const char* answer) {
        platform.alerts().answerWith(answer);
        button(pane, "clearHistory")->click();
        settle();
    }

    fs::path orphan;
};

TEST_F(WipeTest, ConfirmedWipeLeavesNothingBehind) {
    auto* pane = show<TessikAccountPane>();
    const fs::path insightsFile = appState->insights()->fileURL();
    ASSERT_TRUE(fs::exists(insightsFile));
    ASSERT_EQ(rows(), 3);

    // Cancel comes first: it must leave rows, list, statistics and files as they were, which also
    // shows that there was something to wipe.
    clickClear(pane, "Отмена");
    ASSERT_EQ(platform.alerts().shown().size(), 1u);
    const auto& ask = platform.alerts().shown()[0];
    EXPECT_EQ(ask.messageText, "Удалить всю историю и инсайты?");
    EXPECT_EQ(ask.informativeText, "Восстановить нельзя.");
    EXPECT_EQ(ask.buttons, (std::vector<std::string>{"Удалить навсегда", "Отмена"}));
    // Index 1, Cancel, is both the default and the cancel button, so the destructive one at index
    // 0 has to be picked on purpose.
    EXPECT_EQ(ask.defaultButton, 1u);
    EXPECT_EQ(ask.cancelButton, 1u);
    EXPECT_EQ(ask.destructiveButton, 0u) << "drawn as the warning it is";
    EXPECT_EQ(rows(), 3);
    EXPECT_EQ(appState->history()->entries.get().size(), 3u);
    EXPECT_TRUE(appState->insights()->insights.get());
    EXPECT_TRUE(fs::exists(orphan));

    // A confirmed wipe covers the database, the list in memory, the statistics with their file,
    // and the audio folder. The orphan goes too, so it is not enough to delete the files that
    // entries name. The account is left signed in.
    clickClear(pane, "Удалить навсегда");
    EXPECT_EQ(rows(), 0);
    EXPECT_TRUE(appState->history()->entries.get().empty());
    EXPECT_FALSE(appState->history()->hasMore.get());
    EXPECT_FALSE(appState->insights()->insights.get());
    EXPECT_FALSE(fs::exists(insightsFile));
    EXPECT_TRUE(fs::is_empty(platform.paths().audioDirectory()));
    EXPECT_TRUE(appState->account()->isSignedIn());
    // One alert for each press: a successful wipe is not announced.
    EXPECT_EQ(platform.alerts().shown().size(), 2u);
}

// Mended: a failed delete used to empty the list and drop the statistics while the rows stayed
// (they came back at the next start) and said nothing. Now nothing changes and the user is told.
TEST_F(WipeTest, AFailedDeleteKeepsEverythingAndSaysSo) {
    // Makes the real delete fail: the trigger fires before a row is removed, and RAISE(ABORT) ends
    // the statement and undoes its changes. It fires only when there is a row to delete, which the
    // fixture provides.
    appState->history()->db()->exec(
        "CREATE TRIGGER keep_rows BEFORE DELETE ON entries BEGIN SELECT RAISE(ABORT, 'kept'); "
        "END;");
    auto* pane = show<TessikAccountPane>();
    // Taken after show(), since a visit may rebuild the statistics.
    const auto statistics = appState->insights()->insights.get();
    clickClear(pane, "Удалить навсегда");

    // The first alert is the question, the second reports the failure.
    ASSERT_EQ(platform.alerts().shown().size(), 2u);
    const auto& failure = platform.alerts().shown()[1];
    EXPECT_EQ(failure.messageText, "Не удалось очистить историю");
    EXPECT_EQ(failure.informativeText, "Записи остались на этом компьютере. Попробуй ещё раз.");
    EXPECT_EQ(failure.buttons, std::vector<std::string>{"Понятно"});
    EXPECT_EQ(rows(), 3);
    EXPECT_EQ(appState->history()->entries.get().size(), 3u);
    EXPECT_EQ(appState->insights()->insights.get(), statistics);
    EXPECT_TRUE(fs::exists(appState->insights()->fileURL()));
    // Audio may go only once the rows are gone; removed first, it would leave entries that point
    // to lost files.
    EXPECT_TRUE(fs::exists(orphan));
}

}  // namespace
}  // namespace drav
