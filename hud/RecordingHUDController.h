#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "base/Liveness.h"
#include "base/MainQueue.h"
#include "base/Signal.h"
#include "core/AppState.h"
#include "hud/HudSurface.h"

namespace drav {

class AudioRecorder;

// Keeps the HUD panel in step with the dictation: a fresh face on every change of the recording
// state, the slow flag, the pending tip or the history, and on every level sample while
// recording (about sixteen a second). Places the panel at the bottom centre of the primary
// screen. Main thread only.
class RecordingHUDController {
public:
    // Renders the current state at once and shows the panel; changes arrive on later turns.
    RecordingHUDController(std::shared_ptr<AppState> appState,
                           std::weak_ptr<AudioRecorder> recorder, std::function<void()> onMenuTap,
                           std::unique_ptr<HudSurface> panel);
    RecordingHUDController(const RecordingHUDController&) = delete;
    RecordingHUDController& operator=(const RecordingHUDController&) = delete;

    void render(const AppState::RecordingState& state, float level);
    void position();
    void stateChanged(const AppState::RecordingState& state);
    void refresh();
    void setLevelTimer(const AppState::RecordingState& state);
    void pollLevel();
    void screenParametersChanged();

    float currentLevel() const { return currentLevel_; }

private:
    // Runs `fn` on a later turn of the main queue, while the controller lives.
    void later(std::function<void()> fn);

    std::unique_ptr<HudSurface> panel_;
    std::shared_ptr<AppState> appState_;
    std::weak_ptr<AudioRecorder> recorder_;
    std::function<void()> onMenuTap_;
    std::vector<platform::Connection> cancellables_;
    platform::Timer levelTimer_;
    float currentLevel_ = -60;
    platform::Liveness liveness_;
};

}  // namespace drav
