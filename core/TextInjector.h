#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/AppError.h"
#include "base/CancelToken.h"
#include "base/Result.h"
#include "platform/Pasteboard.h"

namespace drav {

class TextInjectorError : public AppError {
public:
    enum class Kind { accessibilityNotGranted, eventSourceFailed };

    explicit TextInjectorError(Kind kind) : kind(kind) {}
    std::string description() const override;

    Kind kind;
};

// Types a finished transcription into the focused program: the text goes onto the pasteboard,
// a paste keystroke follows, and the user's own contents come back a quarter of a second later;
// where the pasteboard sees the target read the text, not before that read (at most
// readWaitSeconds after the keystroke). A keystroke whose delivery nobody confirmed may still
// arrive later: unless a read was seen, the text then stays on the pasteboard, so a late paste
// pastes it rather than the user's older contents. Keeps nothing between calls.
class TextInjector {
public:
    using Snapshot = std::vector<platform::Pasteboard::Item>;
    using Completion = std::function<void(platform::Result<void>)>;

    static constexpr double pasteWaitSeconds = 0.25;
    // How long a pasteboard that sees reads is watched for the target's.
    static constexpr double readWaitSeconds = 2.0;

    // Main thread. onDone runs once, on the main thread, with success, a TextInjectorError, or
    // CancelledError when `cancel` fires during the wait. A failure before the wait is reported
    // before inject returns.
    void inject(std::string text, Completion onDone, platform::CancelToken cancel = {});

    static Snapshot snapshotPasteboard(const platform::Pasteboard& pasteboard);
    // Posts the paste keystroke; throws TextInjectorError when no event can be posted.
    static void postPaste();
    static void restorePasteboard(platform::Pasteboard& pasteboard, const Snapshot& snapshot);
};

}  // namespace drav
