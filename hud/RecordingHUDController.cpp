/*
 * Turns application state into HUDView snapshots and hands them to the panel, placing it again
 * after each one. The change signals do no work themselves: they post a guarded call through
 * later, which ends in render, either with the state it was sent or, through refresh, with the
 * state read at that moment. While recording, a repeating timer runs pollLevel, which samples the
 * meter, raises the recorder's peak and renders again. The latest sample stays in currentLevel_,
 * so renders caused by other changes repeat it.
 */
#include "hud/RecordingHUDController.h"

#include <algorithm>
#include <cmath>

#include "core/AudioRecorder.h"
#include "history/HistoryStore.h"
#include "platform/AudioRecorderBackend.h"
#include "platform/Platform.h"

namespace drav {

using RecordingState = AppState::RecordingState;

RecordingHUDController::RecordingHUDController(std::shared_ptr<AppState> appState,
                                               std::weak_ptr<AudioRecorder> recorder,
                                               std::function<void()> onMenuTap,
                                               std::unique_ptr<HudSurface> panel)
    : panel_(std::move(panel)),
      appState_(std::move(appState)),
      recorder_(std::move(recorder)),
      onMenuTap_(std::move(onMenuTap)) {
    render(appState_->recordingState().get(), currentLevel_);

    // The current state is delivered too, on a later turn like every change after it.
    later([this] { stateChanged(appState_->recordingState().get()); });
    // The state is copied into the queued call, so each change is handled with its own value even
    // if the shared one has moved on by then.
    cancellables_.push_back(appState_->recordingState().changed.connect(
        [this](const RecordingState& state) { later([this, state] { stateChanged(state); }); }));
    // The others start with the next change: refresh reads the current values itself.
    cancellables_.push_back(appState_->slowProcessing().changed.connect(
        [this](bool) { later([this] { refresh(); }); }));
    cancellables_.push_back(appState_->pendingNudge().changed.connect(
        [this](const auto&) { later([this] { refresh(); }); }));
    const auto& history = appState_->history();
    cancellables_.push_back(
        history->entries.changed.connect([this](const auto&) { later([this] { refresh(); }); }));
    cancellables_.push_back(
        history->hasMore.changed.connect([this](bool) { later([this] { refresh(); }); }));

    // Guarded twice: once for the panel's call, and again inside later for the time the work waits
    // in the queue.
    panel_->setScreensChangedHandler(
        liveness_.guard([this] { later([this] { screenParametersChanged(); }); }));
}

void RecordingHUDController::later(std::function<void()> fn) {
    platform::mainQueue().post(liveness_.guard(std::move(fn)));
}

void RecordingHUDController::render(const RecordingState& state, float level) {
    HUDView view;
    view.state = state;
    view.level = level;
    view.slowProcessing = appState_->slowProcessing().get();
    view.nudge = appState_->pendingNudge().get();
    // The count is a query over the history: only the idle face shows it.
    if (state.is(RecordingState::Kind::idle))
        view.wordsLastWeek = appState_->history()->wordsLastWeek();
    view.onMenuTap = liveness_.guard([this] {
        if (onMenuTap_) onMenuTap_();
    });
    panel_->present(view);
    position();
}

void RecordingHUDController::position() {
    // With no geometry to place it in, the panel stays where it was. The pending tip is read here
    // because it enters into the position.
    const auto available = panel_->availableGeometry();
    if (!available) return;
    panel_->moveTo(
        hudPosition(*available, panel_->panelSize(), appState_->pendingNudge().get().has_value()));
}

void RecordingHUDController::stateChanged(const RecordingState& state) {
    render(state, currentLevel_);
    position();
    setLevelTimer(state);
}

void RecordingHUDController::refresh() {
    render(appState_->recordingState().get(), currentLevel_);
}

void RecordingHUDController::setLevelTimer(const RecordingState& state) {
    // Cancelling first keeps one timer at most when recording is reported twice, and leaves none
    // running in any other state.
    levelTimer_.cancel();
    if (!state.is(RecordingState::Kind::recording)) return;
    levelTimer_ = platform::mainQueue().every(platform::MainQueue::Duration(hud::levelPollInterval),
                                              liveness_.guard([this] { pollLevel(); }));
}

void RecordingHUDController::pollLevel() {
    const auto recorder = recorder_.lock();
    if (!recorder) return;
    float reading = platform::AudioRecorderBackend::silenceLevel;
    // The recorder may have no backend, or one that is not recording: the reading then stays at
    // silenceLevel and the peak is left alone.
    if (auto* backend = recorder->recorder(); backend && backend->isRecording()) {
        backend->updateMeters();
        const float power = backend->averagePower(0);
        // A meter that reads no number counts as nothing measured and never becomes the peak.
        if (std::isfinite(power)) {
            reading = power;
            // With a peak of -30, a sample of -42 changes nothing and one of -18 becomes the new
            // peak.
            recorder->setPeakPower(std::max(recorder->peakPower(), reading));
        }
    }
    currentLevel_ = reading;
    render(appState_->recordingState().get(), reading);
}

void RecordingHUDController::screenParametersChanged() {
    position();
}

}  // namespace drav
