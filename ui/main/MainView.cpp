/*
 * Turns the application's state into what the main window shows, and its button presses into calls
 * on the store, the pasteboard, the host or the retry hook. The texts are computed on request from
 * the history and the insights snapshot, with zeros while there is no snapshot. The selection, the
 * running retries and the pending animated section are the state kept here, next to a cache of day
 * titles. Changes to the selection or the retries are announced through viewStateChanged after
 * they are made, so a listener can read the new state at once.
 */
#include "ui/main/MainView.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <map>

#include "account/AnalyticsService.h"
#include "base/Calendar.h"
#include "base/Numbers.h"
#include "base/Text.h"
#include "core/RecordingCoordinator.h"
#include "history/HistoryStore.h"
#include "history/Insights.h"
#include "history/InsightsStore.h"
#include "hud/Theme.h"
#include "platform/Pasteboard.h"
#include "platform/Platform.h"
#include "ui/main/MainWindowHost.h"

namespace drav {
namespace {

using std::chrono::year_month_day;

// The local day of a time, remembering the bounds of the last day found: the history is sorted,
// so most entries fall on the day of the one before and cost two comparisons.
class LocalDayFinder {
public:
    std::optional<year_month_day> dayOf(MainView::Date date) {
        // The range is half open, so midnight at end_ belongs to the next day. Equal bounds match
        // no time at all.
        if (day_ && date >= start_ && date < end_) return day_;
        // Emptied before the new lookup, so that a day whose bounds fail the check below, or a
        // failed conversion, leaves no range of an earlier day to match.
        start_ = end_ = {};
        // Whole seconds make the subtraction below land exactly on midnight. Rounding down rather
        // than towards zero also holds for times before 1970.
        const auto second = std::chrono::floor<std::chrono::seconds>(date);
        std::tm local{};
        if (!localTime(second, local)) return day_ = std::nullopt;
        day_ = dayOf(local);
        // The bounds from the clock's own reading, kept only when the day has 24 hours that
        // start at midnight (mktime would read the zone file again for every day).
        const auto start =
            second - std::chrono::seconds(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
        // On a day of 23 hours, midnight plus 24 hours reads 01:00 on the next day. The check
        // below then fails, the range stays empty and each entry of that day is converted anew.
        const auto end = start + std::chrono::hours(24);
        const auto next = year_month_day(std::chrono::sys_days(*day_) + std::chrono::days(1));
        // Both ends are needed: with an hour skipped in the night, an entry at 12:00 gives a start
        // of 23:00 the day before, while one from before the skip gives a good start and a wrong
        // end.
        if (startsDay(start, *day_) && startsDay(end, next)) {
            start_ = start;
            end_ = end;
        }
        return day_;
    }

private:
    static bool localTime(MainView::Date date, std::tm& local) {
        const auto time = std::chrono::system_clock::to_time_t(date);
        return localtime_r(&time, &local) != nullptr;
    }
    static year_month_day dayOf(const std::tm& local) {
        // tm counts years from 1900 and months from 0, so December 2024 arrives as 124 and 11.
        return year_month_day(std::chrono::year(local.tm_year + 1900),
                              std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)),
                              std::chrono::day(static_cast<unsigned>(local.tm_mday)));
    }
    static bool startsDay(MainView::Date date, year_month_day day) {
        std::tm local{};
        return localTime(date, local) && local.tm_hour == 0 && local.tm_min == 0 &&
               local.tm_sec == 0 && dayOf(local) == day;
    }

    // Can be set while the bounds are empty: the day is known then, but not reused for the next
    // entry.
    std::optional<year_month_day> day_;
    MainView::Date start_{};
    MainView::Date end_{};
};

// The text up to the first line feed that is not part of a CR LF, empty pieces skipped: a CR LF
// is one character and no line break of ours.
std::string_view firstNonEmptyLine(std::string_view text) {
    std::size_t begin = 0;
    while (begin <= text.size()) {
        std::size_t end = begin;
        // A line feed at index 0 has no character before it, and testing end == 0 first avoids
        // reading text[-1]. "a\r\nb\nc" gives "a\r\nb", as only the second line feed ends the
        // piece.
        while (end < text.size() && !(text[end] == '\n' && (end == 0 || text[end - 1] != '\r'))) {
            ++end;
        }
        if (end > begin) return text.substr(begin, end - begin);
        // Steps over the line feed. For "\nab\nc" the first piece is empty, begin becomes 1 and
        // the next pass returns "ab". At the end of the text begin becomes size + 1, which ends
        // the loop.
        begin = end + 1;
    }
    return text;
}

}  // namespace

MainView::MainView(AppState& appState, MainWindowHost* host) : appState_(appState), host_(host) {}

void MainView::select(MainSection section) {
    // Choosing the section already set is not tracked, though the choice is still recorded and set
    // below.
    if (appState_.mainSection().get() != section) {
        auto properties = platform::json::Value::object();
        properties["section"] = std::string(rawValue(section));
        AnalyticsService::shared().track("section_opened", properties);
    }
    // Kept until the next takeAnimatedSelection(), which compares it with the section about to be
    // shown.
    animatedSelection_ = section;
    appState_.setMainSection(section);
}

bool MainView::takeAnimatedSelection(MainSection shown) {
    // An empty optional equals no section, so without a choice the answer is false. The reset
    // below happens on a mismatch too, so an old choice cannot animate a later change.
    const bool animated = animatedSelection_ == shown;
    animatedSelection_.reset();
    return animated;
}

void MainView::statusPillTapped(bool loggedIn) {
    platform::log().info(std::string("status pill tapped, loggedIn=") +
                         (loggedIn ? "true" : "false"));
    if (!host_) return;
    // Drops a choice from select() that has not been taken yet; otherwise a pending choice of the
    // account section would animate this direct change.
    animatedSelection_.reset();
    appState_.setMainSection(MainSection::account);
    host_->showMainWindow();
}

// One pass sorts the entries into today, yesterday and a bucket for each other day, and each group
// keeps the list's order. Only the older buckets are then sorted among themselves, and empty
// groups are left out.
std::vector<MainView::HistoryGroup> MainView::groupedHistory(Date now) const {
    const auto& entries = appState_.history()->entries.get();
    LocalDayFinder finder;
    const auto today = platform::localDay(now);
    const auto yesterdayDate = platform::addingCalendarDays(now, -1);
    const auto yesterday = yesterdayDate ? platform::localDay(*yesterdayDate) : std::nullopt;

    HistoryGroup todayGroup{"СЕГОДНЯ", {}};
    HistoryGroup yesterdayGroup{"ВЧЕРА", {}};
    struct Bucket {
        year_month_day day;
        std::vector<const HistoryEntry*> entries;
    };
    std::vector<Bucket> buckets;
    // Gives the index in buckets of each older day seen so far. Indexes stay valid when the vector
    // grows, where pointers to its elements would not.
    std::map<year_month_day, std::size_t> bucketOfDay;
    for (const auto& entry : entries) {
        const auto day = finder.dayOf(entry.createdAt);
        // Two empty optionals compare equal, so the test of day keeps an entry without a day out
        // of today's group when today is unknown as well.
        if (day && day == today) {
            todayGroup.entries.push_back(&entry);
        } else if (day && day == yesterday) {
            yesterdayGroup.entries.push_back(&entry);
        } else {
            // A date the clock cannot place goes with the oldest day there can be.
            const auto key = day.value_or(year_month_day{});
            // Neighbouring entries mostly share a day, so the map is asked only when the day
            // differs from the last bucket's.
            if (buckets.empty() || buckets.back().day != key) {
                // The size is the index the new bucket gets if the day is new; a known day keeps
                // its old one. For the days 5, 4, 5 the third entry finds index 0 and joins the
                // first bucket.
                const auto [found, added] = bucketOfDay.try_emplace(key, buckets.size());
                if (added) buckets.push_back({key, {}});
                buckets[found->second].entries.push_back(&entry);
            } else {
                buckets.back().entries.push_back(&entry);
            }
        }
    }
    // Newest first, judged by each bucket's first entry. front() is valid because a bucket
    // receives an entry in the same step that creates it.
    std::stable_sort(buckets.begin(), buckets.end(), [](const Bucket& a, const Bucket& b) {
        return a.entries.front()->createdAt > b.entries.front()->createdAt;
    });

    std::vector<HistoryGroup> groups;
    groups.reserve(buckets.size() + 2);
    if (!todayGroup.entries.empty()) groups.push_back(std::move(todayGroup));
    if (!yesterdayGroup.entries.empty()) groups.push_back(std::move(yesterdayGroup));
    for (auto& bucket : buckets) {
        // Another year's day names its year, so two Decembers never share a header.
        const bool thisYear = today && bucket.day.year() == today->year();
        // The items of a braced list are evaluated in order, so the title reads the first entry
        // before the entries are moved out.
        groups.push_back({dayTitle(bucket.day, thisYear, bucket.entries.front()->createdAt),
                          std::move(bucket.entries)});
    }
    return groups;
}

std::string MainView::dayTitle(year_month_day day, bool thisYear, Date shown) const {
    const auto format = [&] {
        return LocaleFormatter::uppercased(thisYear ? formatter_.dayAndMonth(shown)
                                                    : formatter_.dayMonthAndYear(shown));
    };
    // A day the clock could not place is named after its entry, each time.
    if (!day.ok()) return format();
    // The flag is part of the key because the same day needs a second title, with its year, once
    // the year has turned while the program runs.
    const auto [found, added] = dayTitles_.try_emplace({day, thisYear});
    if (added) found->second = format();
    return found->second;
}

std::string MainView::rowTitle(const HistoryEntry& entry) {
    // The error comes first, even when the entry also has text.
    if (entry.errorMessage) {
        return "Ошибка: " + platform::firstCharacters(*entry.errorMessage, 40);
    }
    const auto line = firstNonEmptyLine(entry.text);
    if (line.empty()) return "(пустая)";
    return platform::firstCharacters(line, 60);
}

MainView::RowMeta MainView::rowMeta(const HistoryEntry& entry) const {
    RowMeta meta;
    meta.time = formatter_.shortTime(entry.createdAt);
    const auto words = platform::countPiecesBetweenWhitespaceAndNewlines(entry.text);
    // With no words the field stays empty, which the row reads as no capsule.
    if (words > 0) meta.wordCount = std::to_string(words) + " слов";
    meta.saved = hasSavedRecording(entry);
    return meta;
}

bool MainView::hasSavedRecording(const HistoryEntry& entry) {
    if (!entry.audioPath) return false;
    std::error_code error;
    // With the error code passed, a path that cannot be examined counts as not saved instead of
    // throwing.
    return std::filesystem::exists(*entry.audioPath, error);
}

void MainView::loadMoreIfLast(const platform::Uuid& id) {
    const auto& history = appState_.history();
    const auto& entries = history->entries.get();
    // An id other than the last listed one does nothing, so this can be called for any row.
    if (!entries.empty() && entries.back().id == id) history->loadMore();
}

void MainView::selectEntry(const platform::Uuid& id) {
    selectedEntryId_ = id;
    viewStateChanged.emit();
}

// Falls back to the first listed entry when nothing is selected or the selected one is no longer
// in the list; null means the list is empty. The pointer leads into the store's list and must not
// be kept across a change to it.
const HistoryEntry* MainView::selectedEntry() const {
    const auto& entries = appState_.history()->entries.get();
    if (selectedEntryId_) {
        const auto found = std::find_if(entries.begin(), entries.end(), [&](const auto& entry) {
            return entry.id == *selectedEntryId_;
        });
        if (found != entries.end()) return &*found;
    }
    return entries.empty() ? nullptr : &entries.front();
}

void MainView::copyEntry() {
    const auto* entry = selectedEntry();
    if (!entry) return;
    auto& pasteboard = platform::pasteboard();
    pasteboard.clearContents();
    pasteboard.setString(entry->text);
}

void MainView::deleteEntry() {
    const auto* entry = selectedEntry();
    if (!entry) return;
    // The store deletes the row, then the recording, then the listed entry; when the row stays,
    // so do the entry and the selection, rather than an entry that returns at the next start.
    const platform::Uuid id = entry->id;  // the entry itself goes from the list
    if (!appState_.history()->deleteEntry(id)) return;
    // With the selection cleared, selectedEntry() returns the first of the entries that remain.
    selectedEntryId_.reset();
    viewStateChanged.emit();
}

void MainView::startRetry(const platform::Uuid& id) {
    const auto& hook = appState_.retryTranscriptionHook;
    if (!hook) {
        platform::log().error("retry-entry[" + id.text().substr(0, 8) + "]: hook missing");
        return;
    }
    // One retry at a time for each entry: a second press is ignored until the first has ended.
    if (retryingIds_.contains(id)) return;
    // Marked before the hook runs. If the hook finished at once, marking afterwards would leave
    // the entry shown as retrying for good.
    retryingIds_.insert(id);
    viewStateChanged.emit();
    // The window may be gone by the time the retry ends.
    hook(id, liveness_.guard([this, id] {
        retryingIds_.erase(id);
        viewStateChanged.emit();
    }));
}

const std::optional<Insights>& MainView::insights() const {
    return appState_.insights()->insights.get();
}

std::int64_t MainView::weekCount() const {
    const auto& snapshot = insights();
    return snapshot ? snapshot->wordsLastWeek : 0;
}

std::string MainView::weeklyGoalText() const {
    const auto remaining = weeklyGoal - weekCount();
    // At 1500 words this names the 500 still to go; at exactly 2000 nothing remains and the other
    // text takes over.
    if (remaining > 0) return "Ещё " + std::to_string(remaining) + " слов до новых инсайтов";
    return "🎉 Ты намурчал " + std::to_string(weeklyGoal) + " слов на этой неделе!";
}

double MainView::weeklyProgressFraction() const {
    // Converted before dividing, since whole numbers would give 0 right up to the goal. 3000 words
    // give 1.5, which the clamp turns into 1.
    const double fraction = static_cast<double>(weekCount()) / static_cast<double>(weeklyGoal);
    return std::clamp(fraction, 0.0, 1.0);
}

std::string MainView::weeklyCountText() const {
    return std::to_string(weekCount()) + " / " + std::to_string(weeklyGoal);
}

std::array<MainView::StatCard, 4> MainView::statCards() const {
    const auto& snapshot = insights();
    return {{
        {"Слов всего", snapshot ? formatter_.groupedInteger(snapshot->totalWords) : "0",
         wordsWeekSubtitle(), "textformat", themeCoral()},
        {"Минут наговорено", platform::formatFixed(snapshot ? snapshot->totalMinutes : 0, 0),
         minutesSubtitle(), "clock.fill", systemBlue()},
        {"Используешь", std::to_string(snapshot ? snapshot->daysUsed : 0), "дней", "calendar",
         systemOrange()},
        {"Сэкономлено", timeSavedText(), "vs набор текста", "bolt.fill", systemGreen()},
    }};
}

std::string MainView::wordsWeekSubtitle() const {
    const auto week = weekCount();
    // An empty string makes the card leave out its subtitle line.
    return week >= 1 ? "+" + std::to_string(week) + " за неделю" : std::string();
}

std::string MainView::minutesSubtitle() const {
    const auto& snapshot = insights();
    const double minutes = snapshot ? snapshot->totalMinutes : 0;
    if (minutes < 60) {
        // Cut, not rounded, so 59.9 minutes read as 59 and this branch never shows 60.
        return "≈ " + std::to_string(static_cast<std::int64_t>(std::trunc(minutes))) + " мин";
    }
    return "≈ " + platform::formatFixed(minutes / 60, 1) + " часа";
}

std::string MainView::timeSavedText() const {
    const auto& snapshot = insights();
    const double words = snapshot ? static_cast<double>(snapshot->totalWords) : 0;
    // The difference, in minutes, between the words at 40 a minute and at 140 a minute. 1400 words
    // give 35 - 10 = 25 minutes; 5600 give 140 - 40 = 100, which is shown in hours.
    const double saved = words / 40 - words / 140;
    if (saved < 60) return platform::formatFixed(saved, 0) + " мин";
    return platform::formatFixed(saved / 60, 1) + "ч";
}

MainView::RecordButtonLook MainView::recordButtonLook(const AppState::RecordingState& state) {
    using Kind = AppState::RecordingState::Kind;
    // States other than recording all offer to start; processing differs only in its spinner.
    if (state.is(Kind::recording)) return {true, false, "stop.fill", "Остановить запись"};
    return {false, state.is(Kind::processing), "mic.fill", "Начать запись"};
}

void MainView::toggleRecording() {
    if (!host_) return;
    // The host may have no coordinator, and the press then does nothing.
    if (const auto coordinator = host_->recordingCoordinator()) coordinator->toggleRecording();
}

}  // namespace drav
