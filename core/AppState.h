#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/MainQueue.h"
#include "base/Signal.h"
#include "base/Uuid.h"
#include "core/MainSection.h"
#include "core/NudgeContent.h"

namespace drav {

class AccountStore;
class HistoryStore;
class InsightsStore;
class SettingsStore;

// The one observable state of the program: the current dictation, the last text, the tip card,
// the main window's section, the retry hook, and the four stores for the whole run. Every change
// of a store is announced again here, so a view that watches AppState alone sees everything.
// Main thread only.
class AppState {
public:
    struct RecordingState {
        enum class Kind { idle, recording, processing, error };

        static RecordingState idle() { return {Kind::idle, {}}; }
        // A notice says what went wrong with a recording that goes on all the same.
        static RecordingState recording(std::string notice = {}) {
            return {Kind::recording, std::move(notice)};
        }
        static RecordingState processing() { return {Kind::processing, {}}; }
        static RecordingState error(std::string message) {
            return {Kind::error, std::move(message)};
        }

        bool is(Kind k) const { return kind == k; }
        // The case name; an error adds its message: error("...").
        std::string description() const;
        bool operator==(const RecordingState&) const = default;

        Kind kind = Kind::idle;
        std::string message;  // the error's text, or a recording's notice
    };

    // Runs the retry of a history entry; `onDone` follows on the main queue when it has ended.
    using RetryHook = std::function<void(const platform::Uuid& id, std::function<void()> onDone)>;

    // Creates the settings, history, account and statistics stores, in that order, follows their
    // changes, and starts one account refresh when a token is stored (not waited for).
    AppState();
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // Fires before any change of AppState or of one of its stores.
    platform::Signal<> objectWillChange;

    const platform::Published<RecordingState>& recordingState() const { return recordingState_; }
    // Leaving processing for anything else clears slowProcessing.
    void setRecordingState(RecordingState state);
    const platform::Published<std::string>& lastTranscription() const { return lastTranscription_; }
    void setLastTranscription(std::string text);
    const platform::Published<bool>& slowProcessing() const { return slowProcessing_; }
    void setSlowProcessing(bool slow);
    const platform::Published<std::optional<NudgeContent>>& pendingNudge() const {
        return pendingNudge_;
    }
    void setPendingNudge(std::optional<NudgeContent> nudge);
    const platform::Published<MainSection>& mainSection() const { return mainSection_; }
    void setMainSection(MainSection section);

    // Shows the card for `seconds` (finite, not negative), replacing any card and its timer.
    void showNudge(NudgeContent content, double seconds);
    // Removes the card at once and stops its timer.
    void dismissNudge();

    RetryHook retryTranscriptionHook;

    const std::shared_ptr<SettingsStore>& settings() const { return settings_; }
    const std::shared_ptr<HistoryStore>& history() const { return history_; }
    const std::shared_ptr<AccountStore>& account() const { return account_; }
    const std::shared_ptr<InsightsStore>& insights() const { return insights_; }

private:
    template <class T>
    void announce(platform::Published<T>& property, T value);
    void forward();

    platform::Published<RecordingState> recordingState_;
    platform::Published<std::string> lastTranscription_;
    platform::Published<bool> slowProcessing_{false};
    platform::Published<std::optional<NudgeContent>> pendingNudge_;
    platform::Timer nudgeDismissTask_;
    platform::Published<MainSection> mainSection_{MainSection::home};

    // Shared so that peers that must not keep them alive (the statistics, the hotkey manager,
    // analytics) can hold them weakly.
    std::shared_ptr<SettingsStore> settings_;
    std::shared_ptr<HistoryStore> history_;
    std::shared_ptr<AccountStore> account_;
    std::shared_ptr<InsightsStore> insights_;
    std::vector<platform::Connection> cancellables_;
};

}  // namespace drav
