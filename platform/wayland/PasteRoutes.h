#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/Liveness.h"
#include "base/MainQueue.h"
#include "base/Signal.h"
#include "platform/AccessibilityTrust.h"
#include "platform/KeyEventPoster.h"

namespace drav::platform {

// The paste keystroke's chain of routes: the RemoteDesktop portal once the desktop granted it,
// else our virtual keyboard where the compositor offers one, else none (the text stays on the
// clipboard). Posting goes to the route in use; the process counts as trusted exactly while
// there is one. When the desktop ends a granted session, the next dictation (or the next prompt)
// asks for a new one. Main thread only.
class PasteRoutes : public KeyEventPoster, public AccessibilityTrust {
public:
    enum class Kind { none, remoteDesktop, virtualKeyboard };
    // Makes the portal's poster and starts asking the desktop; the answer comes through the
    // callback, later, and again when it changes (the desktop ended the session).
    using RemoteDesktopFactory = std::function<std::shared_ptr<KeyEventPoster>(
        std::function<void(bool ok, std::string reason)> connected)>;

    // How long the desktop may leave a session request unanswered before the settings stop
    // saying it is being asked; an answer that comes later still counts.
    static constexpr std::chrono::minutes answerLimit{2};

    // Either may be missing: no portal route built, no virtual keyboard on this compositor.
    PasteRoutes(RemoteDesktopFactory remoteDesktop,
                std::shared_ptr<KeyEventPoster> virtualKeyboard);

    // Asks for the portal route.
    void start();
    Kind current() const;
    // The desktop was asked for the portal route and has not answered yet (its dialog may be
    // waiting for the user).
    bool awaitingRemoteDesktop() const { return remoteDesktopAwaited_; }
    // The desktop has let the request go unanswered past `answerLimit`.
    bool remoteDesktopUnanswered() const { return remoteDesktopUnanswered_; }
    // A dictation begins: a portal session the desktop ended is asked for again, so that its
    // paste has the portal back (the desktop asks the user once more, or restores the consent).
    void renewEndedSession();

    bool post(const std::vector<KeyEvent>& events) override;
    bool confirmsDelivery() const override;
    bool isProcessTrusted() const override;
    bool isProcessTrustedWithPrompt() override;

    Signal<> changed;

private:
    void askForRemoteDesktop();
    void onUnanswered();

    RemoteDesktopFactory remoteDesktopFactory_;
    std::shared_ptr<KeyEventPoster> remoteDesktop_;
    bool remoteDesktopConnected_ = false;
    bool remoteDesktopEnded_ = false;
    bool remoteDesktopAwaited_ = false;
    bool remoteDesktopUnanswered_ = false;
    Timer answerTimer_;
    // Bumped for each session asked for: answers about an earlier one are stale.
    std::uint64_t remoteDesktopAsked_ = 0;
    std::shared_ptr<KeyEventPoster> virtualKeyboard_;
    Liveness liveness_;
};

const char* rawValue(PasteRoutes::Kind kind);

}  // namespace drav::platform
