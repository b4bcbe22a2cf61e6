/*
 * Derives what a render shows from the recording state's kind, refined by the message, the nudge
 * and the slow flag at the moment of the call.
 */
#include "hud/HUDView.h"

namespace drav {

using Kind = AppState::RecordingState::Kind;

HUDView::Face HUDView::face() const {
    switch (state.kind) {
        case Kind::idle:
            return nudge ? Face::nudgeCard : Face::idleHandle;
        case Kind::recording:
            // A notice on a recording that goes on reads like an error.
            return state.message.empty() ? Face::catRecording : Face::errorPill;
        case Kind::processing:
            return Face::catProcessing;
        case Kind::error:
            return Face::errorPill;
    }
    return Face::idleHandle;
}

// Follows the kind, not the face: a recording with a notice shows the error pill but keeps key 1.
int HUDView::stateKey() const {
    switch (state.kind) {
        case Kind::idle:
            return 0;
        case Kind::recording:
            return 1;
        case Kind::processing:
            return 2;
        case Kind::error:
            return 3;
    }
    return 0;
}

bool HUDView::showsSlowLine() const {
    return state.is(Kind::processing) && slowProcessing;
}

}  // namespace drav
