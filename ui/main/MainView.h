#pragma once

#include <QColor>
#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/Liveness.h"
#include "base/Signal.h"
#include "base/Uuid.h"
#include "core/AppState.h"
#include "core/MainSection.h"
#include "history/HistoryEntry.h"
#include "ui/panes/CategoryPresentation.h"
#include "ui/panes/LocaleFormatter.h"

namespace drav {

class MainWindowHost;
struct Insights;

// The main window's logic without a widget: the section switch, the home section's selection
// and running retries, the history's day groups and row texts, the cards' and the bottom bar's
// texts, and the actions of the buttons. The widgets only ask it and paint. Main thread only.
class MainView {
public:
    using Date = std::chrono::system_clock::time_point;

    static constexpr std::int64_t weeklyGoal = 2000;

    // One day's block of the history; the entries point into HistoryStore::entries and are
    // valid until the list changes.
    struct HistoryGroup {
        std::string title;
        std::vector<const HistoryEntry*> entries;
    };

    struct RowMeta {
        std::string time;
        std::string wordCount;  // empty: no capsule
        bool saved = false;     // the recording is still on disk
    };

    struct StatCard {
        std::string title;
        std::string value;
        std::string subtitle;  // empty: no subtitle line
        std::string_view symbol;
        QColor tint;
        bool operator==(const StatCard&) const = default;
    };

    struct RecordButtonLook {
        bool recording = false;  // the red glow and disc
        bool spinner = false;    // a spinner in place of the symbol
        std::string_view symbol;
        std::string_view help;
    };

    // `host` may be null: then the pill only logs and the record button does nothing.
    MainView(AppState& appState, MainWindowHost* host);
    MainView(const MainView&) = delete;
    MainView& operator=(const MainView&) = delete;

    AppState& appState() const { return appState_; }
    const std::optional<platform::Uuid>& selectedEntryId() const { return selectedEntryId_; }
    const std::set<platform::Uuid>& retryingIds() const { return retryingIds_; }
    // Fires after the selection or the running retries changed.
    platform::Signal<> viewStateChanged;

    void select(MainSection section);
    void statusPillTapped(bool loggedIn);
    // Whether the section now shown was chosen through select(), which animates the change; the
    // pill and the menus set it directly and it simply shows. Asking forgets the choice.
    bool takeAnimatedSelection(MainSection shown);

    std::vector<HistoryGroup> groupedHistory(Date now) const;
    static std::string rowTitle(const HistoryEntry& entry);
    RowMeta rowMeta(const HistoryEntry& entry) const;
    static CategoryPresentation categoryBadge(const std::optional<TextCategory>& category) {
        return CategoryPresentation::of(category);
    }
    // The recording of a failed dictation is still there to retry.
    static bool hasSavedRecording(const HistoryEntry& entry);
    void loadMoreIfLast(const platform::Uuid& id);
    void selectEntry(const platform::Uuid& id);
    const HistoryEntry* selectedEntry() const;
    void copyEntry();
    void deleteEntry();
    void startRetry(const platform::Uuid& id);

    std::string weeklyGoalText() const;
    double weeklyProgressFraction() const;
    // The bar's fill: never narrower than an 8-point stub, so an empty week still shows.
    static double weeklyFillWidth(double barWidth, double fraction) {
        return std::max(barWidth * fraction, 8.0);
    }
    std::string weeklyCountText() const;

    std::array<StatCard, 4> statCards() const;
    std::string wordsWeekSubtitle() const;
    std::string minutesSubtitle() const;
    std::string timeSavedText() const;

    static RecordButtonLook recordButtonLook(const AppState::RecordingState& state);
    // The record button's press: the coordinator's toggle, when there is one.
    void toggleRecording();

    const LocaleFormatter& formatter() const { return formatter_; }

private:
    const std::optional<Insights>& insights() const;
    std::int64_t weekCount() const;
    // A day group's title, upper-cased; `shown` is a time on that day.
    std::string dayTitle(std::chrono::year_month_day day, bool thisYear, Date shown) const;

    AppState& appState_;
    MainWindowHost* host_;
    std::optional<platform::Uuid> selectedEntryId_;
    std::optional<MainSection> animatedSelection_;
    std::set<platform::Uuid> retryingIds_;
    LocaleFormatter formatter_;
    // Titles of the days already named, for the run: formatting them is most of the grouping.
    mutable std::map<std::pair<std::chrono::year_month_day, bool>, std::string> dayTitles_;
    platform::Liveness liveness_;
};

}  // namespace drav
