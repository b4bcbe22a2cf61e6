/*
 * Exercises MainView without building a widget tree: each test puts entries, statistics or
 * database rows behind an AppState, calls the view, and checks the strings, numbers and list
 * contents that come back. The first fixture writes straight into the in-memory stores, which
 * suits the tests of grouping, titles, cards and the weekly goal. The derived fixture seeds a real
 * SQLite file and then rebuilds AppState and MainView, because rows written after AppState was
 * built show up only after a restart. The view holds a reference to the AppState, so it has to go
 * first whenever the two are replaced. Time zone, locale, clock, pasteboard and log come from
 * scoped or fake objects, which makes the expected texts exact.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "history/HistoryStore.h"
#include "history/Insights.h"
#include "history/InsightsStore.h"
#include "platform/Pasteboard.h"
#include "platform/fake/FakePlatform.h"
#include "tests/history/HistoryTestSupport.h"
#include "tests/support/ScopedEnvironment.h"
#include "ui/main/MainView.h"

namespace drav {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using platform::Log;
using test::makeEntry;
using Date = MainView::Date;

// Builds a UTC instant, while the views group by local time. Under the fixture's zone, three hours
// ahead, hour 21 is already midnight of the next day: utc(2026, 12, 11, 21) is 00:00 on the 12th.
Date utc(int y, unsigned m, unsigned d, int hour, int minute = 0) {
    return sys_days(year(y) / month(m) / day(d)) + hours(hour) + minutes(minute);
}

// The user's locale for a test: en_US unless it says otherwise.
class ScopedDefaultLocale {
public:
    explicit ScopedDefaultLocale(const char* name) { QLocale::setDefault(QLocale(name)); }
    ~ScopedDefaultLocale() { QLocale::setDefault(saved_); }

private:
    // A default-constructed QLocale copies the current default. Members are initialised before the
    // constructor's body, so this holds the previous locale by the time setDefault replaces it,
    // and nested scopes unwind correctly.
    QLocale saved_;
};

// Members are built in the order they are declared: zone, locale and fake platform stand before
// AppState is created, and MainView comes last because it refers to the AppState. Destruction runs
// the other way round, so keep this order when adding members.
class MainViewTest : public testing::Test {
protected:
    // Replaces the loaded list in memory only; nothing is written to the database.
    void show(std::vector<HistoryEntry> entries) { app->history()->entries = std::move(entries); }
    // Installs a whole new snapshot rather than changing the present one, so fields not passed
    // here fall back to the defaults of Insights.
    void snapshot(std::int64_t totalWords, double totalMinutes, std::int64_t week,
                  std::int64_t days = 0) {
        Insights insights;
        insights.totalWords = totalWords;
        insights.totalMinutes = totalMinutes;
        insights.wordsLastWeek = week;
        insights.daysUsed = days;
        app->insights()->insights = insights;
    }
    // Each group as "TITLE: text, text".
    std::vector<std::string> groups(Date now) {
        std::vector<std::string> result;
        // Joining title and texts into one string lets a single comparison check the titles, the
        // order of the groups and the order inside each group. Two entries of today give "СЕГОДНЯ:
        // a b".
        for (const auto& group : view->groupedHistory(now)) {
            std::string line = group.title + ":";
            for (const auto* entry : group.entries) line += " " + entry->text;
            result.push_back(line);
        }
        return result;
    }

    // POSIX zone strings count westwards, so "MSK-3" means three hours ahead of UTC.
    test::ScopedTimeZone zone{"MSK-3"};
    ScopedDefaultLocale locale{"en_US"};
    platform::FakePlatform fp;
    std::unique_ptr<AppState> app = std::make_unique<AppState>();
    std::unique_ptr<MainView> view = std::make_unique<MainView>(*app, nullptr);
};

TEST_F(MainViewTest, GroupsByCalendarDayWithTodayAndYesterdayFirst) {
    const Date now = utc(2026, 12, 12, 9);  // 12:00 in Moscow
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, Date>> entries;
        std::vector<std::string> groups;
    };
    // In the second case b, at 21:00 UTC on the 11th, is 00:00 on the 12th in Moscow and belongs
    // to today, while c, an hour earlier, is 23:00 on the 11th and belongs to yesterday. A title
    // names the year only when it differs from that of now, which also keeps 7 December 2026 and 7
    // December 2024 apart. Days run from the newest down with today ahead of a future date, but
    // entries inside a day are not sorted: x at 10:00 stays before z at 12:00.
    const std::vector<Case> cases = {
        {"empty", {}, {}},
        {"today and yesterday",
         {{"a", utc(2026, 12, 12, 8)},
          {"b", utc(2026, 12, 11, 21)},
          {"c", utc(2026, 12, 11, 20)},
          {"d", utc(2026, 12, 10, 20)}},
         {"СЕГОДНЯ: a b", "ВЧЕРА: c", "10 ДЕКАБРЯ: d"}},
        {"only older",
         {{"a", utc(2026, 12, 7, 10)}, {"b", utc(2026, 12, 7, 9)}, {"c", utc(2026, 11, 30, 10)}},
         {"7 ДЕКАБРЯ: a b", "30 НОЯБРЯ: c"}},
        {"a future entry after today, by its date",
         {{"future", utc(2026, 12, 20, 10)},
          {"a", utc(2026, 12, 12, 8)},
          {"b", utc(2026, 12, 1, 8)}},
         {"СЕГОДНЯ: a", "20 ДЕКАБРЯ: future", "1 ДЕКАБРЯ: b"}},
        {"the same day of two years",
         {{"now", utc(2026, 12, 7, 10)},
          {"then", utc(2024, 12, 7, 10)},
          {"between", utc(2025, 3, 1, 10)}},
         {"7 ДЕКАБРЯ: now", "1 МАРТА 2025: between", "7 ДЕКАБРЯ 2024: then"}},
        {"unsorted days keep the loaded order inside a day",
         {{"x", utc(2026, 11, 1, 10)}, {"y", utc(2026, 11, 2, 10)}, {"z", utc(2026, 11, 1, 12)}},
         {"2 НОЯБРЯ: y", "1 НОЯБРЯ: x z"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<HistoryEntry> entries;
        for (const auto& [text, date] : c.entries) entries.push_back(makeEntry(text, date));
        show(entries);
        EXPECT_EQ(groups(now), c.groups);
    }
}

TEST_F(MainViewTest, DaysFollowTheLocalClockAcrossADaylightSavingChange) {
    // Overrides the fixture's zone for this test. Daylight time starts on the second Sunday of
    // March, so the local offset is five hours before the change and four after it.
    test::ScopedTimeZone newYork("EST5EDT,M3.2.0,M11.1.0");
    // 8 March 2026 is 23 hours long in New York; "now" is its last minutes.
    const Date now = utc(2026, 3, 9, 3, 50);  // 23:50 EDT on the 8th
    // "early" is 00:10 EST on the 8th and "eve" is 23:50 EST on the 7th. Each instant needs the
    // offset valid at that instant: with the four hours that apply to now, "eve" would read as
    // 00:50 on the 8th and land in today. "before" is 23:50 EST on the 6th.
    show({makeEntry("late", utc(2026, 3, 9, 3, 40)), makeEntry("early", utc(2026, 3, 8, 5, 10)),
          makeEntry("eve", utc(2026, 3, 8, 4, 50)), makeEntry("before", utc(2026, 3, 7, 4, 50))});
    EXPECT_EQ(groups(now),
              (std::vector<std::string>{"СЕГОДНЯ: late early", "ВЧЕРА: eve", "6 МАРТА: before"}));
}

TEST_F(MainViewTest, RowTitlesCountCharactersAndSkipEmptyLines) {
    const std::string sixty(60, 'x');
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> error;
        std::string title;
    };
    // An error that is present decides the title even when its message is empty, and its message
    // is cut to 40 characters after the prefix. Otherwise the first non-empty line is used, cut to
    // 60 characters; a text of line feeds alone comes back as it is. Characters are not bytes: "ж"
    // takes two bytes in UTF-8, yet 59 letters still follow it. CR LF counts as a single character
    // that is not a line feed, so "a\r\nb" is not split.
    const std::vector<Case> cases = {
        {"error cut to 40", "текст",
         std::string("Сеть недоступна: соединение сброшено сервером при отправке"),
         "Ошибка: Сеть недоступна: соединение сброшено сер"},
        {"empty error", "текст есть", std::string(), "Ошибка: "},
        {"empty first line", "\n\nвторая\nтретья", std::nullopt, "вторая"},
        {"only line feeds", "\n", std::nullopt, "\n"},
        {"CR LF is one character", "a\r\nb", std::nullopt, "a\r\nb"},
        {"61 characters", sixty + "y", std::nullopt, sixty},
        {"60 Cyrillic letters", std::string() + "ж" + std::string(60, 'z'), std::nullopt,
         "ж" + std::string(59, 'z')},
        {"empty", "", std::nullopt, "(пустая)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto entry = makeEntry(c.text, utc(2026, 1, 1, 0));
        entry.errorMessage = c.error;
        EXPECT_EQ(MainView::rowTitle(entry), c.title);
    }
}

TEST_F(MainViewTest, RowMetaCountsWordsAndSeesOnlyARecordingThatExists) {
    // Runs of spaces, tabs and line feeds separate words, and blanks at either end add none, which
    // leaves three words here.
    auto entry = makeEntry("  раз\tдва\n\nтри ", utc(2026, 12, 7, 11, 5));
    auto meta = view->rowMeta(entry);
    EXPECT_EQ(meta.wordCount, "3 слов");
    EXPECT_FALSE(meta.saved);

    // A text of nothing but blanks gives an empty label, not a zero count.
    entry.text = " \n\t ";
    EXPECT_EQ(view->rowMeta(entry).wordCount, "");

    // A path in the entry is not enough for the saved mark: the file is looked up at the time of
    // the call. The same entry turns from unsaved to saved once the bytes are written, with no
    // change to the entry itself.
    const auto audio = fp.paths().audioDirectory() / "tessik-1.m4a";
    entry.audioPath = audio.string();
    EXPECT_FALSE(view->rowMeta(entry).saved) << "the file is gone";
    test::writeBytes(audio, "aac");
    EXPECT_TRUE(view->rowMeta(entry).saved);
    EXPECT_TRUE(MainView::hasSavedRecording(entry));
}

TEST_F(MainViewTest, WeeklyGoalLineBarAndCount) {
    struct Case {
        std::optional<std::int64_t> week;  // none: no snapshot
        const char* line;
        double fraction;
        const char* count;
    };
    // The goal is 2000 words and the fraction is week / 2000, held at 1: 1500 gives 0.75, 1999
    // gives 0.9995, and 5000 gives 1. Only the bar is capped, the count still reads "5000 / 2000".
    // A missing snapshot reads the same as a week of zero words.
    const Case cases[] = {
        {std::nullopt, "Ещё 2000 слов до новых инсайтов", 0, "0 / 2000"},
        {0, "Ещё 2000 слов до новых инсайтов", 0, "0 / 2000"},
        {1500, "Ещё 500 слов до новых инсайтов", 0.75, "1500 / 2000"},
        {1999, "Ещё 1 слов до новых инсайтов", 0.9995, "1999 / 2000"},
        {2000, "🎉 Ты намурчал 2000 слов на этой неделе!", 1, "2000 / 2000"},
        {5000, "🎉 Ты намурчал 2000 слов на этой неделе!", 1, "5000 / 2000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        if (c.week) {
            snapshot(0, 0, *c.week);
        } else {
            // Cases share one AppState, so an absent snapshot has to be set explicitly; otherwise
            // the values of an earlier case could stay.
            app->insights()->insights = std::nullopt;
        }
        EXPECT_EQ(view->weeklyGoalText(), c.line);
        EXPECT_DOUBLE_EQ(view->weeklyProgressFraction(), c.fraction);
        EXPECT_EQ(view->weeklyCountText(), c.count);
    }
    // The fill has a floor of 8 pixels, so a sliver shows even at zero: 400 * 0.01 is 4 and
    // becomes 8, while 400 * 0.75 is 300 and stays.
    EXPECT_EQ(MainView::weeklyFillWidth(400, 0), 8);
    EXPECT_EQ(MainView::weeklyFillWidth(400, 0.01), 8);
    EXPECT_EQ(MainView::weeklyFillWidth(400, 0.75), 300);
}

TEST_F(MainViewTest, StatisticsCards) {
    struct Case {
        const char* name;
        std::optional<Insights> insights;
        std::array<const char*, 4> values;
        std::array<const char*, 4> subtitles;
    };
    auto make = [](std::int64_t words, double minutes, std::int64_t week, std::int64_t days) {
        Insights insights;
        insights.totalWords = words;
        insights.totalMinutes = minutes;
        insights.wordsLastWeek = week;
        insights.daysUsed = days;
        return insights;
    };
    // The minutes card rounds but its subtitle truncates: 59.7 shows 60 above "≈ 59 мин". From 60
    // minutes on the subtitle changes to hours with one decimal, so 90 gives 1.5. The expected
    // savings fit one minute for each 56 words: 2520 / 56 is 45 minutes, and 3360 / 56 is 60,
    // written as "1.0ч". A week without words leaves the first subtitle empty instead of showing
    // "+0".
    const std::vector<Case> cases = {
        {"no snapshot",
         std::nullopt,
         {"0", "0", "0", "0 мин"},
         {"", "≈ 0 мин", "дней", "vs набор текста"}},
        {"59.7 minutes",
         make(10, 59.7, 0, 1),
         {"10", "60", "1", "0 мин"},
         {"", "≈ 59 мин", "дней", "vs набор текста"}},
        {"60 minutes",
         make(2520, 60, 1, 3),
         {"2,520", "60", "3", "45 мин"},
         {"+1 за неделю", "≈ 1.0 часа", "дней", "vs набор текста"}},
        {"90 minutes",
         make(3360, 90, 350, 12345),
         {"3,360", "90", "12345", "1.0ч"},
         {"+350 за неделю", "≈ 1.5 часа", "дней", "vs набор текста"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app->insights()->insights = c.insights;
        const auto cards = view->statCards();
        for (std::size_t i = 0; i < cards.size(); ++i) {
            EXPECT_EQ(cards[i].value, c.values[i]) << i;
            EXPECT_EQ(cards[i].subtitle, c.subtitles[i]) << i;
        }
    }
    // Read from the last case's snapshot; the loop compares only values and subtitles, so the
    // titles get their one check here.
    const auto cards = view->statCards();
    EXPECT_EQ(cards[0].title, "Слов всего");
    EXPECT_EQ(cards[1].title, "Минут наговорено");
    EXPECT_EQ(cards[2].title, "Используешь");
    EXPECT_EQ(cards[3].title, "Сэкономлено");
}

TEST_F(MainViewTest, AMillionWordsAreGroupedByTheLocaleAndNothingElseIs) {
    snapshot(1'234'567, 0, 12345, 12345);
    // Russian separates thousands with a no-break space, U+00A0, so an ordinary space in the
    // expected string would not match.
    for (const auto& [locale, words] :
         {std::pair{"ru_RU", "1\u00a0234\u00a0567"}, std::pair{"en_US", "1,234,567"}}) {
        SCOPED_TRACE(locale);
        ScopedDefaultLocale userLocale(locale);
        // A new view is built after the locale is switched, because the fixture's own view was
        // created under en_US.
        MainView localView(*app, nullptr);
        const auto cards = localView.statCards();
        EXPECT_EQ(cards[0].value, words);
        EXPECT_EQ(cards[0].subtitle, "+12345 за неделю");
        EXPECT_EQ(cards[2].value, "12345");
        EXPECT_EQ(localView.weeklyCountText(), "12345 / 2000");
    }
}

TEST_F(MainViewTest, RecordButtonLooksByState) {
    using RS = AppState::RecordingState;
    struct Case {
        RS state;
        bool recording;
        bool spinner;
        const char* symbol;
        const char* help;
    };
    // Only processing asks for the spinner, and it keeps the microphone symbol and the start hint.
    // An error looks exactly like idle, so the button offers a new recording.
    const Case cases[] = {
        {RS::idle(), false, false, "mic.fill", "Начать запись"},
        {RS::recording(), true, false, "stop.fill", "Остановить запись"},
        {RS::processing(), false, true, "mic.fill", "Начать запись"},
        {RS::error("нет сети"), false, false, "mic.fill", "Начать запись"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state.description());
        const auto look = MainView::recordButtonLook(c.state);
        EXPECT_EQ(look.recording, c.recording);
        EXPECT_EQ(look.spinner, c.spinner);
        EXPECT_EQ(look.symbol, c.symbol);
        EXPECT_EQ(look.help, c.help);
    }
}

// The history on a real SQLite file in the fake platform's data folder.
class MainViewHistoryTest : public MainViewTest {
protected:
    fs::path dbPath() { return fp.paths().dataDirectory() / "history.db"; }
    // Rows a minute apart, the newest first: "запись 0", "запись 1", ...
    std::vector<HistoryEntry> seed(int count) {
        std::vector<HistoryEntry> rows;
        HistoryDB db(dbPath());
        // One transaction covers all the inserts, which saves SQLite a commit per row when 450 of
        // them are seeded.
        db.inTransaction([&] {
            for (int i = 0; i < count; ++i) {
                // Row i lies i + 1 minutes before the fake clock's now, so the index in the
                // returned vector equals the position in the loaded list. Tests rely on that when
                // they pick rows[1] and expect "запись 1".
                rows.push_back(
                    makeEntry("запись " + std::to_string(i), fp.clock().now() - minutes(i + 1)));
                db.upsert(rows.back());
            }
        });
        return rows;
    }
    // A fresh AppState over what is on disk now.
    void restart() {
        // The view goes first because it refers to the AppState, and the old AppState is gone
        // before a new one is created over the same file.
        view.reset();
        app.reset();
        app = std::make_unique<AppState>();
        view = std::make_unique<MainView>(*app, nullptr);
    }
    std::vector<std::string> listed() {
        std::vector<std::string> texts;
        for (const auto& e : app->history()->entries.get()) texts.push_back(e.text);
        return texts;
    }
};

TEST_F(MainViewHistoryTest, DeleteWithoutAPickTakesTheNewestEachTimeRowAndRecordingIncluded) {
    auto rows = seed(3);
    const auto audio = fp.paths().audioDirectory() / "tessik-1.m4a";
    test::writeBytes(audio, "aac");
    rows[0].audioPath = audio.string();
    // Upserting under an existing id replaces the row. The count of 1 after two deletions confirms
    // that this did not add a fourth.
    HistoryDB(dbPath()).upsert(rows[0]);
    restart();

    view->deleteEntry();
    EXPECT_EQ(listed(), (std::vector<std::string>{"запись 1", "запись 2"}));
    EXPECT_FALSE(fs::exists(audio)) << "the recording of the deleted entry goes with it";
    view->deleteEntry();
    EXPECT_EQ(listed(), std::vector<std::string>{"запись 2"});
    EXPECT_EQ(HistoryDB(dbPath()).count(), 1);

    restart();
    EXPECT_EQ(listed(), std::vector<std::string>{"запись 2"}) << "deleted rows stay deleted";
    // Deletes the last entry, after which selectedEntry has nothing to fall back on and returns
    // null. The second call must cope with that.
    view->deleteEntry();
    EXPECT_EQ(view->selectedEntry(), nullptr);
    view->deleteEntry();  // nothing left: nothing happens
    EXPECT_EQ(HistoryDB(dbPath()).count(), 0);
}

TEST_F(MainViewHistoryTest, DeletingThePickedEntryClearsThePick) {
    const auto rows = seed(3);
    restart();
    view->selectEntry(rows[1].id);
    ASSERT_EQ(view->selectedEntry()->text, "запись 1");
    view->deleteEntry();
    EXPECT_EQ(listed(), (std::vector<std::string>{"запись 0", "запись 2"}));
    // The pick itself is empty now, yet selectedEntry on the next line still answers, because
    // without a pick it returns the newest loaded entry.
    EXPECT_EQ(view->selectedEntryId(), std::nullopt);
    EXPECT_EQ(view->selectedEntry()->text, "запись 0");

    view->selectEntry(platform::Uuid::random());  // not loaded: the newest stands in
    EXPECT_EQ(view->selectedEntry()->text, "запись 0");
}

TEST_F(MainViewHistoryTest, AFailedDeleteKeepsTheEntryListedAndPicked) {
    const auto rows = seed(2);
    restart();
    // The trigger makes SQLite abort each delete from the table with the message "locked", so the
    // failure arises in the database itself. It is stored in the file and so outlives the restart
    // below.
    app->history()->db()->exec(
        "CREATE TRIGGER refuse BEFORE DELETE ON entries BEGIN SELECT RAISE(ABORT, 'locked'); "
        "END;");
    // The older row is picked on purpose: had the pick been lost, the fallback to the newest would
    // give "запись 0" instead.
    view->selectEntry(rows[1].id);
    view->deleteEntry();
    EXPECT_EQ(listed(), (std::vector<std::string>{"запись 0", "запись 1"}));
    EXPECT_EQ(view->selectedEntryId(), rows[1].id);
    EXPECT_TRUE(
        fp.log().contains(Log::Level::error, "HistoryStore.delete failed: execFailed(\"locked\")"));
    // Reloading from disk shows that the row survived there too, not just in the in-memory list.
    restart();
    EXPECT_EQ(listed(), (std::vector<std::string>{"запись 0", "запись 1"}));
}

TEST_F(MainViewHistoryTest, WithoutADatabaseDeleteStillTakesTheEntryOffTheList) {
    // Both objects are released before the files are removed, so that no connection of theirs is
    // open on the file being replaced.
    view.reset();
    app.reset();
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(dbPath().string() + suffix);
    // SQLite accepts a non-empty file only with its own 16-byte header, which ends in "3" and a
    // zero byte. This one has a different header, so opening it fails and db() is null below.
    test::writeBytes(dbPath(), "SQLite format 2\n" + std::string(8000, '\x07'));
    restart();
    ASSERT_EQ(app->history()->db(), nullptr);
    show({makeEntry("b", fp.clock().now()), makeEntry("a", fp.clock().now() - hours(1))});
    view->deleteEntry();
    EXPECT_EQ(listed(), std::vector<std::string>{"a"});
}

TEST_F(MainViewHistoryTest, CopyPutsTheShownEntrysWholeTextOnThePasteboard) {
    auto& pasteboard = fp.pasteboard();
    view->copyEntry();  // nothing to copy
    EXPECT_EQ(pasteboard.changeCount(), 0);

    const auto rows = seed(2);
    restart();
    view->copyEntry();
    EXPECT_EQ(pasteboard.data(0, platform::Pasteboard::stringType), "запись 0");
    view->selectEntry(rows[1].id);
    view->copyEntry();
    EXPECT_EQ(pasteboard.data(0, platform::Pasteboard::stringType), "запись 1");

    // The earlier pick, rows[1], is not in the new list, so the failed entry stands in as the
    // newest. What gets copied is its empty text and not its error, and that replaces the "запись
    // 1" copied before.
    auto failed = makeEntry("", fp.clock().now());
    failed.errorMessage = "сеть";
    show({failed});
    view->copyEntry();
    EXPECT_EQ(pasteboard.data(0, platform::Pasteboard::stringType), "");
}

TEST_F(MainViewHistoryTest, TheLastRowLoadsTheNextPageOncePerAppearance) {
    // 450 rows make two full pages of 200 and a last one of 50, after which hasMore turns false.
    seed(450);
    restart();
    const auto& entries = app->history()->entries;
    ASSERT_EQ(entries.get().size(), 200u);
    view->loadMoreIfLast(entries.get()[100].id);  // not the last row
    EXPECT_EQ(entries.get().size(), 200u);
    view->loadMoreIfLast(entries.get().back().id);
    EXPECT_EQ(entries.get().size(), 400u);
    view->loadMoreIfLast(entries.get().back().id);
    EXPECT_EQ(entries.get().size(), 450u);
    EXPECT_FALSE(app->history()->hasMore.get());
    view->loadMoreIfLast(entries.get().back().id);  // no further page
    EXPECT_EQ(entries.get().size(), 450u);
}

TEST_F(MainViewTest, RetryWithoutAHookOnlyLogs) {
    const auto id = platform::Uuid::random();
    view->startRetry(id);
    // The log names the entry by the first eight characters of its id. A missing hook must not
    // leave the id among those retrying, or the row would wait for an ending that cannot come.
    EXPECT_TRUE(fp.log().contains(Log::Level::error,
                                  "retry-entry[" + id.text().substr(0, 8) + "]: hook missing"));
    EXPECT_TRUE(view->retryingIds().empty());
}

TEST_F(MainViewTest, ASecondStartWhileRetryingDoesNothingAndDoneEndsTheRetry) {
    std::vector<std::function<void()>> pending;
    int calls = 0;
    // The hook stores each completion instead of calling it, so a retry stays open until the test
    // runs the matching element of pending.
    app->retryTranscriptionHook = [&](const platform::Uuid&, std::function<void()> onDone) {
        ++calls;
        pending.push_back(std::move(onDone));
    };
    int notices = 0;
    auto connection = view->viewStateChanged.connect([&] { ++notices; });
    const auto first = platform::Uuid::random();
    const auto second = platform::Uuid::random();
    view->startRetry(first);
    view->startRetry(first);
    view->startRetry(second);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(view->retryingIds(), (std::set<platform::Uuid>{first, second}));

    // The first element belongs to the first id, since the repeated start never reached the hook.
    // Three notices result: two accepted starts and this ending; the ignored start sends none.
    pending[0]();
    EXPECT_EQ(view->retryingIds(), std::set<platform::Uuid>{second});
    EXPECT_EQ(notices, 3);
    view->startRetry(first);  // ended, so it can start again
    EXPECT_EQ(calls, 3);
}

TEST_F(MainViewTest, ARetryEndingAfterTheViewIsGoneTouchesNothing) {
    std::function<void()> pending;
    app->retryTranscriptionHook = [&](const platform::Uuid&, std::function<void()> onDone) {
        pending = std::move(onDone);
    };
    {
        // The inner scope destroys this view while the hook's completion lives on in pending,
        // which is the order of events when a window closes during a retry.
        MainView shortLived(*app, nullptr);
        shortLived.startRetry(platform::Uuid::random());
    }
    ASSERT_TRUE(pending);
    pending();  // must not reach the destroyed view
}

TEST_F(MainViewTest, ThePillWithoutAHostOnlyLogs) {
    // The fixture passes a null host, so the tap is logged but the section stays at home.
    view->statusPillTapped(false);
    EXPECT_EQ(app->mainSection().get(), MainSection::home);
    EXPECT_TRUE(fp.log().contains(Log::Level::info, "status pill tapped, loggedIn=false"));
}

}  // namespace
}  // namespace drav
