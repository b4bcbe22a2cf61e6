#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "core/AppState.h"
#include "core/NudgeContent.h"

namespace drav {

// Everything one render of the HUD shows. The panel builds a fresh face from it each time, so
// nothing of the previous face (hover, blink) carries over.
struct HUDView {
    enum class Face { idleHandle, nudgeCard, catRecording, catProcessing, errorPill };

    AppState::RecordingState state;
    float level = -160;  // dBFS
    bool slowProcessing = false;
    std::optional<NudgeContent> nudge;  // matters only while idle
    std::int64_t wordsLastWeek = 0;
    std::function<void()> onMenuTap;

    Face face() const;
    // idle 0, recording 1, processing 2, error 3: a new error text keeps the key.
    int stateKey() const;
    // The orange "slow servers" line over the cat: only while processing.
    bool showsSlowLine() const;
};

}  // namespace drav
