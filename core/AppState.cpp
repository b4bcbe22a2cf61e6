/*
 * Joins the settings, history, account and insights stores into one observable state. The store
 * signals connected in the constructor are passed on as this object's own objectWillChange, while
 * its own properties are set through announce(), which emits the same signal first.
 */
#include "core/AppState.h"

#include "account/AccountStore.h"
#include "core/SettingsStore.h"
#include "history/HistoryStore.h"
#include "history/InsightsStore.h"
#include "platform/Platform.h"

namespace drav {

std::string AppState::RecordingState::description() const {
    switch (kind) {
        case Kind::idle:
            return "idle";
        case Kind::recording:
            return message.empty() ? "recording" : "recording(\"" + message + "\")";
        case Kind::processing:
            return "processing";
        case Kind::error:
            return "error(\"" + message + "\")";
    }
    return "idle";
}

// insights_ is built from history_, so history_ must stay declared before it in the class: members
// are initialised in declaration order.
AppState::AppState()
    : settings_(std::make_shared<SettingsStore>()),
      history_(std::make_shared<HistoryStore>()),
      account_(std::make_shared<AccountStore>()),
      insights_(std::make_shared<InsightsStore>(history_)) {
    // The connections die with AppState, so the slots may use `this`.
    cancellables_.push_back(settings_->objectWillChange.connect([this] { forward(); }));
    cancellables_.push_back(history_->entries.changed.connect([this](const auto&) { forward(); }));
    cancellables_.push_back(history_->hasMore.changed.connect([this](const auto&) { forward(); }));
    cancellables_.push_back(account_->objectWillChange.connect([this] { forward(); }));
    cancellables_.push_back(
        insights_->insights.changed.connect([this](const auto&) { forward(); }));
    cancellables_.push_back(
        insights_->isComputing.changed.connect([this](const auto&) { forward(); }));

    if (account_->accessToken().get()) {
        // Posted, so the refresh starts from the queue and not inside this constructor. The weak
        // pointer keeps a pending call from prolonging the account's life.
        platform::mainQueue().post([weak = std::weak_ptr<AccountStore>(account_)] {
            if (auto account = weak.lock()) account->refresh();
        });
    }
}

void AppState::forward() {
    objectWillChange.emit();
}

// The signal goes out before the value is stored, so a slot that reads the property at once still
// sees the old one.
template <class T>
void AppState::announce(platform::Published<T>& property, T value) {
    objectWillChange.emit();
    property.set(std::move(value));
}

void AppState::setRecordingState(RecordingState state) {
    // Read before the move below, which may empty state.
    const bool leavesProcessing = !state.is(RecordingState::Kind::processing);
    announce(recordingState_, std::move(state));
    // Slowness belongs to processing, so leaving it clears the flag; testing it first spares
    // listeners a needless signal.
    if (leavesProcessing && slowProcessing_.get()) setSlowProcessing(false);
}

void AppState::setLastTranscription(std::string text) {
    announce(lastTranscription_, std::move(text));
}

void AppState::setSlowProcessing(bool slow) {
    announce(slowProcessing_, slow);
}

void AppState::setPendingNudge(std::optional<NudgeContent> nudge) {
    announce(pendingNudge_, std::move(nudge));
}

void AppState::setMainSection(MainSection section) {
    announce(mainSection_, section);
}

void AppState::showNudge(NudgeContent content, double seconds) {
    // Stops the previous card's countdown: a 5 s card shown 3 s into another gets its own 5 s, not
    // the 2 s left.
    nudgeDismissTask_.cancel();
    setPendingNudge(std::move(content));
    // The timer dies with AppState and with the next card, so a stale timer never clears a
    // newer card.
    nudgeDismissTask_ = platform::mainQueue().after(platform::MainQueue::Duration(seconds),
                                                    [this] { setPendingNudge(std::nullopt); });
}

void AppState::dismissNudge() {
    nudgeDismissTask_.cancel();
    setPendingNudge(std::nullopt);
}

}  // namespace drav
