/*
 * Picks one of two ways to send the paste keystroke and hands the call to the one that works at
 * that moment. The choice is not stored: posting, the trust check and the delivery question go
 * through current(), so a portal answer takes effect with the next call. The portal side is a
 * small set of flags driven by the factory's callback and the answer timer; `changed` reports new
 * answers and the time limit running out.
 */
#include "platform/wayland/PasteRoutes.h"

#include <utility>

#include "base/Log.h"
#include "platform/Platform.h"

namespace drav::platform {

const char* rawValue(PasteRoutes::Kind kind) {
    switch (kind) {
        case PasteRoutes::Kind::none:
            return "none";
        case PasteRoutes::Kind::remoteDesktop:
            return "remote desktop";
        case PasteRoutes::Kind::virtualKeyboard:
            return "virtual keyboard";
    }
    return "";
}

PasteRoutes::PasteRoutes(RemoteDesktopFactory remoteDesktop,
                         std::shared_ptr<KeyEventPoster> virtualKeyboard)
    : remoteDesktopFactory_(std::move(remoteDesktop)),
      virtualKeyboard_(std::move(virtualKeyboard)) {}

void PasteRoutes::start() {
    log().info(std::string("Paste: route ") + rawValue(current()));
    if (!remoteDesktopFactory_ || remoteDesktop_) return;
    askForRemoteDesktop();
}

void PasteRoutes::renewEndedSession() {
    // The flag is consumed before asking, so a dictation that begins while the new request is open
    // does not start another. A refusal leaves it false, since only the loss of a connected
    // session sets it.
    if (!std::exchange(remoteDesktopEnded_, false)) return;
    log().info("Paste: asking the desktop for a new remote desktop session");
    askForRemoteDesktop();
}

void PasteRoutes::askForRemoteDesktop() {
    const std::uint64_t asked = ++remoteDesktopAsked_;
    remoteDesktopAwaited_ = true;
    remoteDesktopUnanswered_ = false;
    answerTimer_ = mainQueue().after(answerLimit, liveness_.guard([this] { onUnanswered(); }));
    remoteDesktop_ =
        remoteDesktopFactory_(liveness_.guard([this, asked](bool ok, std::string reason) {
            // If session 1 reports its end after session 2 was asked for, 1 != 2 and the flags,
            // which now describe session 2, stay untouched.
            if (asked != remoteDesktopAsked_) return;
            answerTimer_.cancel();
            // With a single | both flags are cleared, whichever was set; an answer after the time
            // limit finds only the unanswered one set and still counts.
            const bool answered = std::exchange(remoteDesktopAwaited_, false) |
                                  std::exchange(remoteDesktopUnanswered_, false);
            // A first refusal arrives as false == false: the route in use does not change, and the
            // session is not marked as ended.
            if (ok == remoteDesktopConnected_) {
                // Refused or failed: the route stays, but the settings stop saying it is asked for.
                if (answered) changed.emit();
                return;
            }
            remoteDesktopConnected_ = ok;
            // A session that worked and was ended by the desktop; one never granted is not asked
            // for again unprompted.
            remoteDesktopEnded_ = !ok;
            if (!ok) log().error("Paste: the remote desktop portal is not available: " + reason);
            log().info(std::string("Paste: route ") + rawValue(current()));
            changed.emit();
        }));
}

void PasteRoutes::onUnanswered() {
    if (!std::exchange(remoteDesktopAwaited_, false)) return;
    remoteDesktopUnanswered_ = true;
    log().error("Paste: the desktop has not answered the remote desktop request in " +
                std::to_string(answerLimit.count()) + " minutes");
    changed.emit();
}

PasteRoutes::Kind PasteRoutes::current() const {
    if (remoteDesktop_ && remoteDesktopConnected_) return Kind::remoteDesktop;
    if (virtualKeyboard_) return Kind::virtualKeyboard;
    return Kind::none;
}

bool PasteRoutes::post(const std::vector<KeyEvent>& events) {
    switch (current()) {
        case Kind::remoteDesktop:
            return remoteDesktop_->post(events);
        case Kind::virtualKeyboard:
            return virtualKeyboard_->post(events);
        case Kind::none:
            return false;
    }
    return false;
}

bool PasteRoutes::confirmsDelivery() const {
    switch (current()) {
        case Kind::remoteDesktop:
            return remoteDesktop_->confirmsDelivery();
        case Kind::virtualKeyboard:
            return virtualKeyboard_->confirmsDelivery();
        case Kind::none:
            return true;
    }
    return true;
}

bool PasteRoutes::isProcessTrusted() const {
    return current() != Kind::none;
}

bool PasteRoutes::isProcessTrustedWithPrompt() {
    // The request is answered later through the callback, so the result below reflects the routes
    // as they are now: once a session has ended, the virtual keyboard or none.
    renewEndedSession();
    const bool trusted = isProcessTrusted();
    log().info(trusted ? "AccessibilityTrust: prompt requested; already trusted"
                       : "AccessibilityTrust: prompt requested; cannot paste: no paste route "
                         "works in this Wayland session");
    return trusted;
}

}  // namespace drav::platform
