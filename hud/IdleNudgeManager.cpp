/*
 * Decides on a repeating timer whether to show a reminder card, and takes a pending card away when
 * a recording begins. start() sets up both paths: each tick runs check(), and each state change is
 * posted to recordingStateChanged(). check() passes several gates before it shows anything, then
 * stores the time that the next check measures from. The queued callbacks capture `this`, so they
 * go through liveness_.
 */
#include "hud/IdleNudgeManager.h"

#include "account/AnalyticsService.h"
#include "base/Clock.h"
#include "base/Json.h"
#include "base/Log.h"
#include "core/HotkeyDisplayName.h"
#include "core/SettingsStore.h"
#include "platform/Platform.h"
#include "platform/Sounds.h"

namespace drav {

namespace {

constexpr double nudgeQuietSeconds = 86400;
constexpr double requestQuietSeconds = 1800;
constexpr double futureToleranceSeconds = 86400;

// Seconds from `date` to `now`, or none when the date lies too far ahead to be believed.
std::optional<double> secondsSince(const std::optional<IdleNudgeManager::Date>& date,
                                   IdleNudgeManager::Date now) {
    if (!date) return std::nullopt;
    const double seconds = std::chrono::duration<double>(now - *date).count();
    // A date slightly ahead gives a negative result, which fails both quiet tests: 3600 s ahead
    // yields -3600, so no card is due. At 90000 s ahead the date is dropped.
    if (seconds < -futureToleranceSeconds) return std::nullopt;
    return seconds;
}

}  // namespace

bool idleNudgeIsDue(const std::optional<IdleNudgeManager::Date>& lastIdleNudgeAt,
                    const std::optional<IdleNudgeManager::Date>& lastRequestAt,
                    IdleNudgeManager::Date now) {
    // An absent date skips its test, so with neither date stored the card is due at once. With a
    // card 90000 s ago and a dictation 1799 s ago the answer is no; one second later it is yes.
    if (const auto sinceNudge = secondsSince(lastIdleNudgeAt, now))
        if (!(*sinceNudge > nudgeQuietSeconds)) return false;
    if (const auto sinceRequest = secondsSince(lastRequestAt, now))
        if (!(*sinceRequest >= requestQuietSeconds)) return false;
    return true;
}

NudgeContent idleNudgeContent(const std::string& label) {
    return {"sparkles", "Dravik ждёт",
            "Нажми " + label +
                " и продиктуй. Без слов-паразитов, грамматически верно и структурировано.",
            label};
}

IdleNudgeManager::IdleNudgeManager(const std::shared_ptr<AppState>& appState)
    : appState_(appState) {}

void IdleNudgeManager::start() {
    // A second start() replaces the running timer instead of leaving two.
    timer_.cancel();
    timer_ = platform::mainQueue().every(platform::MainQueue::Duration(checkInterval),
                                         liveness_.guard([this] { check(); }));
    auto appState = appState_.lock();
    if (!appState) return;
    // Delivered on a later turn, like every subscription of the views.
    cancellables_ =
        appState->recordingState().changed.connect([this](const AppState::RecordingState& state) {
            // The task holds its own copy of the state, since the reference may no longer be valid
            // when it runs.
            platform::mainQueue().post(
                liveness_.guard([this, state] { recordingStateChanged(state); }));
        });
}

void IdleNudgeManager::check() {
    const auto appState = appState_.lock();
    if (!appState) return;
    // A check turned away by one of these gates stores nothing, so the next tick simply tries
    // again.
    if (!appState->recordingState().get().is(AppState::RecordingState::Kind::idle)) return;
    if (appState->pendingNudge().get()) return;
    auto& settings = *appState->settings();
    const auto now = platform::clock().now();
    if (!idleNudgeIsDue(settings.lastIdleNudgeAt().get(), settings.lastRequestAt().get(), now))
        return;

    const std::string label = hotkeyDisplayName(settings);
    appState->showNudge(idleNudgeContent(label), visibleDuration);
    // Without this date each later idle check could show the card again.
    settings.setLastIdleNudgeAt(now);
    platform::sounds().play("Glass", 0.55f);
    AnalyticsService::shared().track("idle_nudge_shown", platform::json::Value{{"hotkey", label}});
    platform::log().info("IdleNudge: shown for hotkey=" + label);
}

void IdleNudgeManager::recordingStateChanged(const AppState::RecordingState& state) {
    const auto appState = appState_.lock();
    if (!appState) return;
    // Judges by the state it was handed, so even a recording that has ended by now clears the
    // card.
    if (state.is(AppState::RecordingState::Kind::recording) && appState->pendingNudge().get())
        appState->dismissNudge();
}

}  // namespace drav
