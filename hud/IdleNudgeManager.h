#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "base/Liveness.h"
#include "base/MainQueue.h"
#include "base/Signal.h"
#include "core/AppState.h"
#include "core/NudgeContent.h"

namespace drav {

// Reminds a user who has not dictated for a while, at most once a day, that the hotkey is there:
// every 300 s it checks, and when due it shows the "Dravik ждёт" card in the HUD for 9 s with a
// soft sound. A recording that starts removes any pending card. Main thread only.
class IdleNudgeManager {
public:
    using Date = std::chrono::system_clock::time_point;

    static constexpr double checkInterval = 300;
    static constexpr double visibleDuration = 9;

    // Holds the state weakly: the manager never keeps it alive.
    explicit IdleNudgeManager(const std::shared_ptr<AppState>& appState);

    // Starts the checks (the first one 300 s from now) and follows the recording state.
    void start();
    // Shows the card when the program is idle, no card is pending, none was shown for a day and
    // nothing was dictated for half an hour.
    void check();
    void recordingStateChanged(const AppState::RecordingState& state);

private:
    std::weak_ptr<AppState> appState_;
    platform::Timer timer_;
    platform::Connection cancellables_;
    platform::Liveness liveness_;
};

// The two quiet periods of the idle card: more than 86400 s since the last card and at least
// 1800 s since the last dictation. A date more than a day ahead of `now` (a clock that was set
// back, a damaged setting) counts as absent, so it cannot silence the card for good.
bool idleNudgeIsDue(const std::optional<IdleNudgeManager::Date>& lastIdleNudgeAt,
                    const std::optional<IdleNudgeManager::Date>& lastRequestAt,
                    IdleNudgeManager::Date now);

// The idle card naming the record hotkey `label`.
NudgeContent idleNudgeContent(const std::string& label);

}  // namespace drav
